#!/usr/bin/env bash
# Runs workflow/Snakefile through SLURM on this machine, as a cluster user would
# (snakemake --slurm), on a one-node cluster that the script starts itself and stops again:
#
#   bash scripts/check_slurm.sh [OLIGOCLOUD_BINARY_DIR]    (as root; default build-plain)
#
# With CHECK_SLURM_KEEP=1 the temporary folder (logs, slurm.conf, results) is left.
#
# munged, a MariaDB server, slurmdbd, slurmctld and slurmd run from a temporary folder,
# all on the loopback, with a generated slurm.conf: no cgroups (processes tracked through
# /proc, memory watched by jobacct_gather/linux and a step over its memory killed), cores
# and memory handed out as requested (select/cons_tres, CR_Core_Memory), and accounting,
# so that jobs run under an account that must exist (as on a real cluster, and as
# Snakemake checks with sacctmgr) and sacct tells what each job asked for. Installs
# Debian's slurm-wlm, slurmdbd, mariadb-server, munge, snakemake and multiqc when missing
# (on a machine run by systemd, Debian starts the services of the packages it installs:
# munge, mariadb, slurmd and slurmctld are then left running as system services; this
# script starts and stops its own).
#
# 1. Two small genomes, one the reference whose library the other is masked with: every
#    mask job must reach SLURM with the account, threads, memory and time asked for,
#    each genome must have its library, and the MultiQC report its class plot.
# 2. A job given too little memory (mem_mb=200 at k = 16) must fail with mask's own
#    message naming the limit, exiting 1 as a failed job, not killed by SLURM; and the
#    same program run without --memory under the same limit must be killed (signal 9,
#    "exceeded memory limit"), as proof that SLURM here enforces what a job asks for.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

fail() {
  echo "check_slurm: FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "run it as root: the daemons it starts run as root"
bin=$(realpath "${1:-build-plain}")
for tool in oligocloud gengenome; do
  [ -x "$bin/$tool" ] || fail "no $bin/$tool (build with: bash scripts/setup.sh build-plain -DOLIGOCLOUD_TESTS=OFF)"
done
. scripts/packages.sh
need_command slurmctld slurm-wlm
need_command slurmdbd slurmdbd
need_command mariadbd mariadb-server
need_command munged munge
need_command snakemake snakemake
need_command multiqc multiqc
install_needed check_slurm

work=$(mktemp -d /tmp/check_slurm.XXXXXX)
chmod 755 "$work"
pids=()
stop_all() {
  # Jobs first, while slurmctld still answers; then each daemon started here, by its id.
  # A job's step runs on without slurmd, and its files are in the folder removed below:
  # wait (20 s at most) for the jobs to be gone.
  if [ -n "${SLURM_CONF:-}" ] && [ ${#pids[@]} -gt 1 ]; then
    scancel --partition=check --full >/dev/null 2>&1 || true
    local _
    for _ in $(seq 40); do
      [ -z "$(squeue -h --partition=check 2>/dev/null)" ] && break
      sleep 0.5
    done
  fi
  # The last started first: slurmd and slurmctld still reach slurmdbd, and it the database.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  if [ -n "${CHECK_SLURM_KEEP:-}" ]; then
    echo "check_slurm: left $work" >&2
  else
    rm -rf "$work"
  fi
}
trap stop_all EXIT
trap 'exit 130' INT TERM HUP

show_logs() {
  local log
  for log in "$work"/log/*.log "$work"/run/*.log "$work"/run/results*/*/*.log \
    "$work"/run/.snakemake/slurm_logs/*/*.log; do
    [ -f "$log" ] || continue
    echo "---- last lines of ${log#"$work"/}:" >&2
    tail -n 8 "$log" >&2
  done
}

# Ports of the loopback that nothing listens on.
read -r ctld_port slurmd_port dbd_port db_port < <(python3 -c '
import socket
socks = [socket.socket() for _ in range(4)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))')
host=$(hostname -s)
mkdir -p "$work"/{munge,log,state,spool,db,run/genomes}

mungekey --create --keyfile="$work/munge/munge.key" >/dev/null 2>&1 ||
  fail "mungekey could not make a key in $work/munge"
munged --foreground --force --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/log/munged.log" \
  --seed-file="$work/munge/seed" >/dev/null 2>&1 &
pids+=($!)

# The accounting database: root reaches it through the socket, slurmdbd over TCP.
mariadb-install-db --no-defaults --datadir="$work/db" --user=root --skip-test-db \
  --auth-root-authentication-method=socket >"$work/log/mariadb-install.log" 2>&1 ||
  { tail "$work/log/mariadb-install.log" >&2; fail "mariadb-install-db failed"; }
mariadbd --no-defaults --datadir="$work/db" --socket="$work/db.sock" --port="$db_port" \
  --bind-address=127.0.0.1 --user=root --skip-log-bin --log-error="$work/log/mariadb.log" \
  --pid-file="$work/db.pid" >/dev/null 2>&1 &
pids+=($!)
sql() { mariadb --no-defaults --socket="$work/db.sock" -u root -e "$1"; }
for _ in $(seq 60); do
  sql 'SELECT 1' >/dev/null 2>&1 && break
  sleep 0.5
done
sql "CREATE USER 'slurm'@'127.0.0.1' IDENTIFIED BY 'check';
     GRANT ALL ON slurm_acct_db.* TO 'slurm'@'127.0.0.1';" ||
  { show_logs; fail "the database did not start"; }

cat >"$work/slurmdbd.conf" <<EOF
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
DbdHost=localhost
DbdAddr=127.0.0.1
DbdPort=$dbd_port
SlurmUser=root
PidFile=$work/slurmdbd.pid
LogFile=$work/log/slurmdbd.log
StorageType=accounting_storage/mysql
StorageHost=127.0.0.1
StoragePort=$db_port
StorageUser=slurm
StoragePass=check
StorageLoc=slurm_acct_db
EOF
chmod 600 "$work/slurmdbd.conf"
# slurmdbd reads the slurmdbd.conf beside $SLURM_CONF; every command and daemon after it
# reads slurm.conf from there.
export SLURM_CONF=$work/slurm.conf
slurmdbd -D >"$work/log/slurmdbd.out" 2>&1 &
pids+=($!)

cat >"$SLURM_CONF" <<EOF
ClusterName=check
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
JobAcctGatherType=jobacct_gather/linux
JobAcctGatherFrequency=task=1
JobAcctGatherParams=OverMemoryKill
AccountingStorageType=accounting_storage/slurmdbd
AccountingStorageHost=127.0.0.1
AccountingStoragePort=$dbd_port
AccountingStoragePass=$work/munge/socket
AccountingStorageEnforce=associations
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
SlurmdParameters=config_overrides
NodeName=$host NodeAddr=127.0.0.1 CPUs=2 RealMemory=3000 State=UNKNOWN
PartitionName=check Nodes=$host Default=YES MaxTime=60 State=UP
EOF

# The cluster, its account and root as its user, before slurmctld asks for them. A
# sacctmgr that finds no slurmdbd gives up after about 2 s.
for _ in $(seq 20); do
  sacctmgr -n list cluster >/dev/null 2>&1 && break
  sleep 0.5
done
sacctmgr -i add cluster check >/dev/null &&
  sacctmgr -i add account oligocheck Cluster=check Description=check Organization=check >/dev/null &&
  sacctmgr -i add user root Account=oligocheck Cluster=check >/dev/null ||
  { show_logs; fail "sacctmgr could not set up the cluster's account"; }

# Each daemon in the foreground, so that its id is the one to stop.
slurmctld -D -i >"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D >"$work/log/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 60); do
  state=$(sinfo -h -N -o %T 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 1
done
[ "${state:-}" = idle ] || { show_logs; fail "the node did not come up (sinfo says '${state:-nothing}')"; }
echo "check_slurm: one-node cluster up (slurmctld on port $ctld_port, node $host idle)"

"$bin/gengenome" --size 400000 --seed 3 --model human --out "$work/run/genomes/ref.fa" >/dev/null 2>&1 ||
  fail "gengenome could not make ref.fa"
"$bin/gengenome" --size 300000 --seed 3 --model human --out "$work/run/genomes/other.fa" >/dev/null 2>&1 ||
  fail "gengenome could not make other.fa"

# Snakemake's SLURM support, as a user runs it. Snakemake 7.21 takes any rate of status
# checks above 1 per second as one per 33 s, and checks the account for the user $USER,
# which a CI run may not have set.
export USER=${USER:-$(id -un)}
smk() {
  local log=$1
  shift
  (cd "$work/run" && snakemake --slurm --jobs 2 --snakefile "$repo/workflow/Snakefile" \
    --default-resources slurm_account=oligocheck slurm_partition=check \
    --max-status-checks-per-second 1 \
    --latency-wait 5 --config genomes=genomes "oligocloud=$bin/oligocloud" threads=2 "$@") \
    >"$work/run/$log.log" 2>&1
}

# sacct's line of a job (id|account|cpus|memory|time limit|state|exit code) once the job's
# end has reached the accounting database, which it does just after the job ends. A job
# that ends at once may be listed for a moment before its requests are (its memory read
# "16?" once): the line is read again until the memory is a figure with its unit.
sacct_job() {
  local line memory
  for _ in $(seq 60); do
    line=$(sacct -X -P -n -a --starttime=2020-01-01 -j "$1" \
      --format=JobIDRaw,Account,ReqCPUS,ReqMem,Timelimit,State,ExitCode 2>/dev/null || true)
    IFS='|' read -r _ _ _ memory _ <<<"$line"
    case $line in
      *"|PENDING|"* | *"|RUNNING|"* | *"|COMPLETING|"* | "") sleep 0.5 ;;
      *) [[ $memory =~ ^[0-9]+[KMGT]$ ]] && break || sleep 0.5 ;;
    esac
  done
  echo "$line"
}
submitted() {  # LOG: the SLURM job ids that Snakemake's log names
  sed -n 's/.*has been submitted with SLURM jobid \([0-9]*\).*/\1/p' "$1"
}

echo "check_slurm: the workflow on two genomes (reference=ref) through snakemake --slurm"
smk run1 results=results reference=ref || { show_logs; fail "snakemake --slurm failed"; }
for id in $(submitted "$work/run/run1.log"); do
  sacct_job "$id"
done >"$work/jobs.txt"
python3 - "$work/run/run1.log" "$work/jobs.txt" "$work/run/results" <<'EOF' || { show_logs; fail "the jobs' requests or results are wrong"; }
import csv, os, re, sys

log, jobs, results = sys.argv[1:4]
# What Snakemake asked for, rule mask's jobs by genome, and their SLURM job ids.
asked, job_genome, slurm_id = {}, {}, {}
block = {}
for line in open(log):
    m = re.match(r"(?:local)?rule (\w+):", line)
    if m:
        block = {"rule": m[1]}
    m = re.match(r"\s+(jobid|wildcards|threads|resources): (.*)$", line)
    if m:
        block[m[1]] = m[2]
        if m[1] == "resources" and block.get("rule") == "mask":
            genome = block["wildcards"].split("genome=", 1)[1]
            res = dict(kv.split("=", 1) for kv in m[2].split(", "))
            asked[genome] = (int(block["threads"]), int(res["mem_mb"]), int(res["runtime"]))
            job_genome[block["jobid"]] = genome
    m = re.match(r"Job (\d+) has been submitted with SLURM jobid (\d+)", line)
    if m and m[1] in job_genome:
        slurm_id[job_genome[m[1]]] = m[2]
columns = ["JobIDRaw", "Account", "ReqCPUS", "ReqMem", "Timelimit", "State", "ExitCode"]
got = {}
for line in open(jobs):
    if line.strip():
        fields = dict(zip(columns, line.rstrip("\n").split("|")))
        got[fields["JobIDRaw"]] = fields
problems = []
if sorted(asked) != ["other", "ref"] or sorted(slurm_id) != ["other", "ref"]:
    problems.append(f"mask jobs asked {asked}, submitted {slurm_id}")

def minutes(limit):  # [D-]HH:MM:SS
    days, _, hms = limit.rpartition("-")
    h, m, s = (int(x) for x in hms.split(":"))
    return (int(days or 0) * 24 + h) * 60 + m + (s > 0)

for genome, (threads, mem_mb, runtime) in sorted(asked.items()):
    job = got.get(slurm_id.get(genome, ""))
    if job is None:
        problems.append(f"{genome}: SLURM has no job {slurm_id.get(genome)}")
        continue
    seen = (job["Account"], int(job["ReqCPUS"]), job["ReqMem"], minutes(job["Timelimit"]))
    want = ("oligocheck", threads, f"{mem_mb}M", runtime)
    print(f"check_slurm: {genome}: asked threads={threads} mem_mb={mem_mb} runtime={runtime}; "
          f"sacct, job {job['JobIDRaw']}: Account={seen[0]} ReqCPUS={seen[1]} "
          f"ReqMem={seen[2]} Timelimit={job['Timelimit']} State={job['State']}")
    if seen != want or job["State"] != "COMPLETED":
        problems.append(f"{genome}: SLURM got {seen} ({job['State']}), asked {want}")
for genome in ("ref", "other"):
    library = os.path.join(results, genome, genome + ".families.fa")
    if not os.path.isfile(library) or open(library).read(1) != ">":
        problems.append(f"{genome}: no library {library}")
with open(os.path.join(results, "other", "other.json")) as f:
    if "--with-library results/ref/ref.families.fa" not in f.read():
        problems.append("other was not masked with ref's library")
plot = os.path.join(results, "multiqc_report_data", "multiqc_oligocloud_classes_plot.txt")
with open(plot, newline="") as f:
    shown = sorted(r["Sample"] for r in csv.DictReader(f, delimiter="\t"))
if shown != ["other", "ref"]:
    problems.append(f"MultiQC's class plot shows {shown}")
if 'id="mqc-module-section-oligocloud_classes"' not in open(
        os.path.join(results, "multiqc_report.html")).read():
    problems.append("the MultiQC report has no class section")
for p in problems:
    print("check_slurm: FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
echo "check_slurm: every job's account, threads, memory and time reached SLURM; a library per genome; MultiQC's class plot"

# At k = 16 the tables alone take 512 MiB: under 200 MB mask must refuse before counting.
echo "check_slurm: a job given too little memory (mem_mb=200, k = 16)"
if smk run2 results=low extra="-k 16" --set-resources mask:mem_mb=200 -- low/other/other.bed; then
  fail "the job with 200 MB of memory succeeded"
fi
grep -q "more than --memory of 190 MiB allows" "$work/run/low/other/other.log" 2>/dev/null ||
  { show_logs; fail "the job's log lacks mask's message on its memory"; }
id=$(submitted "$work/run/run2.log")
[ -n "$id" ] || { show_logs; fail "the low-memory job was not submitted"; }
IFS='|' read -r _ _ _ memory _ state exitcode <<<"$(sacct_job "$id")"
echo "check_slurm: sacct, job $id: ReqMem=$memory State=$state ExitCode=$exitcode"
echo "check_slurm: its log: $(grep -m1 'more than --memory' "$work/run/low/other/other.log")"
[ "$memory" = 200M ] || fail "the job reached SLURM with $memory, not 200M"
# A job SLURM killed for its memory ends with signal 9 in ExitCode and says so in its log.
[ "$state" = FAILED ] && [ "$exitcode" = 1:0 ] ||
  fail "the job ended $state with exit code $exitcode, not FAILED 1:0 of its own"
slurm_log="$work/run/.snakemake/slurm_logs/rule_mask/$id.log"
[ -f "$slurm_log" ] || fail "no SLURM log of the job at $slurm_log"
! grep -q "exceeded memory limit" "$slurm_log" || fail "SLURM says the job exceeded its memory"
echo "check_slurm: refused by mask with its own message, not killed"

# What the limit passed as --memory saves a job from: the same program run without it,
# under the same 200 MB, is killed. SLURM looks at the job's memory once a second: a
# 150 Mb genome keeps the run over 500 MB for about half a minute, so that the first look
# after it passes the limit sees it (a 5 Mb one was over it too briefly to be seen every
# time); it is killed at that look, long before the run would end.
echo "check_slurm: mask without --memory under 200 MB (sbatch --mem=200)"
"$bin/gengenome" --size 150000000 --seed 4 --out "$work/run/big.fa" >/dev/null 2>&1 ||
  fail "gengenome could not make big.fa"
id=$(cd "$work/run" && sbatch --parsable --partition=check --mem=200 --cpus-per-task=2 \
  --account=oligocheck --time=5 --output=unlimited.log --wrap="$(printf '%q ' "$bin/oligocloud" mask -q -t 2 -k 16 -o /dev/null big.fa)") ||
  fail "sbatch failed"
IFS='|' read -r _ _ _ _ _ state exitcode <<<"$(sacct_job "$id")"
echo "check_slurm: sacct, job $id: State=$state ExitCode=$exitcode; its log: $(grep -m1 'exceeded memory limit' "$work/run/unlimited.log" || true)"
# SLURM kills it (signal 9) once jobacct_gather sees it over its memory.
[ "${exitcode#*:}" = 9 ] && grep -q "exceeded memory limit" "$work/run/unlimited.log" ||
  { show_logs; fail "without --memory the job ended $state $exitcode, not killed for its memory: SLURM does not enforce the memory here, and the check above proves nothing"; }
echo "check_slurm: killed by SLURM for its memory, as the workflow's jobs are not"
echo "check_slurm: all checks passed"
