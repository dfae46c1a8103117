// A shared library with none of the entries the tool calls in a picture
// library: put in place of one (tests/loading_test.cpp), it stands for a
// version that lacks them.
extern "C" {
int vandic_stub_library = 0;
}
