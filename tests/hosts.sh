# Throwaway machines for the scale-out recipes, sourced by their tests and
# by bench/scaleout.sh: an ssh server on 127.0.0.1 that ssh knows as two
# hosts, host1 and host2, and a one-node Slurm. Each daemon runs in the
# background, its process id kept in daemons; stop_daemons stops them by
# those ids, the last started first. Everything lives in the directory
# given, with keys made for the occasion.
# shellcheck shell=bash

daemons=()

stop_daemons() {
  local k
  for ((k = ${#daemons[@]} - 1; k >= 0; k--)); do
    kill "${daemons[k]}" 2>/dev/null || true
    wait "${daemons[k]}" 2>/dev/null || true
  done
  daemons=()
}

# waitfor SECONDS COMMAND...: until COMMAND succeeds, every tenth of a
# second; 1 if it never does.
waitfor() {
  local tenths=$(($1 * 10)) k
  shift
  for ((k = 0; k < tenths; k++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# start_hosts DIR TOOLDIR: sshd with a host key and a user key of its own
# in DIR, this user only, every session started in DIR/remote (also its
# HOME and TMPDIR) with TOOLDIR first on its PATH, as on a machine where
# the tool is installed. Then ssh from DIR/bin, to be put first on the
# PATH, reaches it as host1 and host2 and notes each host it is asked for
# in DIR/hosts; DIR/sshd.log has a line "Accepted publickey" for each
# login. 1, with sshd's log, where it does not start.
start_hosts() {
  local dir=$1 tooldir=$2 sshd port pid tries
  sshd=$(command -v sshd || echo /usr/sbin/sshd)
  mkdir -p "$dir/remote" "$dir/bin"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/user_key"
  cp "$dir/user_key.pub" "$dir/authorized_keys"
  for ((tries = 0; tries < 10; tries++)); do
    port=$((20000 + RANDOM % 40000))
    cat >"$dir/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
PidFile none
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $(id -un)
SetEnv PATH=$tooldir:/usr/local/bin:/usr/bin:/bin HOME=$dir/remote TMPDIR=$dir/remote
ForceCommand cd $dir/remote && exec "\$SHELL" -c "\$SSH_ORIGINAL_COMMAND"
EOF
    "$sshd" -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
    pid=$!
    if waitfor 10 grep -q "Server listening" "$dir/sshd.log"; then
      daemons+=("$pid")
      break
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
  done
  [ -n "$pid" ] || { echo "sshd did not start:"; cat "$dir/sshd.log"; return 1; }
  cat >"$dir/ssh_config" <<EOF
Host host1 host2
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $dir/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $dir/known_hosts
  StrictHostKeyChecking accept-new
  BatchMode yes
  LogLevel ERROR
EOF
  cat >"$dir/bin/ssh" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$dir/hosts"
exec "$(command -v ssh)" -F "$dir/ssh_config" "\$@"
EOF
  chmod +x "$dir/bin/ssh"
}

# start_slurm DIR: munged with a key of its own, then slurmctld and slurmd
# in the foreground, as root, with a minimal slurm.conf in DIR whose one
# node is this machine with its processors (as slurmd -C finds them),
# reached on 127.0.0.1 at ports picked at random, and a partition "test"
# whose jobs have at most 30 minutes. SLURM_CONF is exported for the
# commands, slurm_node is the node's name. 1, saying what did not start
# and with its log, where something does not.
start_slurm() {
  local dir=$1 socket hardware port
  # munged wants every directory above its socket searchable by all (those
  # above DIR are the caller's).
  mkdir -p "$dir"
  chmod 0755 "$dir"
  mkdir -p "$dir/munge" "$dir/socket" "$dir/state" "$dir/spool"
  chmod 0700 "$dir/munge"
  chmod 0755 "$dir/socket"
  head -c 1024 /dev/urandom >"$dir/munge/munge.key"
  chmod 0600 "$dir/munge/munge.key"
  socket=$dir/socket/munge.socket
  munged --foreground --key-file="$dir/munge/munge.key" --socket="$socket" \
    --pid-file="$dir/socket/munged.pid" --log-file="$dir/munge/munged.log" \
    --seed-file="$dir/munge/munged.seed" >"$dir/munge/out" 2>&1 &
  daemons+=($!)
  waitfor 10 test -S "$socket" || { echo "munged did not start:"; cat "$dir/munge/out"; return 1; }
  slurm_node=$(hostname -s)
  hardware=$(slurmd -C | head -n 1)
  [[ $hardware == "NodeName=$slurm_node "* ]] ||
    { echo "slurmd -C does not describe this node: $hardware"; return 1; }
  port=$((20000 + RANDOM % 20000))
  cat >"$dir/slurm.conf" <<EOF
ClusterName=vandictest
SlurmctldHost=$slurm_node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 20000))
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
$hardware NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=test Nodes=$slurm_node Default=YES MaxTime=30 State=UP
EOF
  export SLURM_CONF=$dir/slurm.conf
  slurmctld -D -f "$SLURM_CONF" >"$dir/slurmctld.out" 2>&1 &
  daemons+=($!)
  waitfor 20 scontrol ping ||
    { echo "slurmctld did not start:"; tail -n 20 "$dir/slurmctld.log" "$dir/slurmctld.out"; return 1; }
  slurmd -D -f "$SLURM_CONF" -N "$slurm_node" >"$dir/slurmd.out" 2>&1 &
  daemons+=($!)
  waitfor 30 slurm_idle ||
    { echo "slurmd did not start:"; tail -n 20 "$dir/slurmd.log" "$dir/slurmd.out"; return 1; }
}

slurm_idle() { [ "$(sinfo -h -n "$slurm_node" -o %T)" = idle ]; }
