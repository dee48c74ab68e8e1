#!/usr/bin/env bash
# memoshift on file systems that share extents (XFS with reflink, btrfs),
# each in a loop-mounted image: inserting 8 blocks after block 1 of a memo
# file keeps every later byte 4096-aligned in both files, so the copy
# shares the source's extents instead of copying them and takes
# milliseconds. Beside it: cp with and without --reflink, and the bytes
# checked. Needs root, loop devices and mkfs.xfs or mkfs.btrfs (Debian
# packages xfsprogs, btrfs-progs); without them it says why and skips.
# Run by hand; nothing here is a test.
#
#   bench/clone.sh      environment: RUNS (default 5), BUILD_DIR (default build), SIZE_MIB (default 512),
#                       FILE_SYSTEMS (default "xfs btrfs")
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
build=${BUILD_DIR:-build}
size=${SIZE_MIB:-512}
file_systems=${FILE_SYSTEMS:-xfs btrfs}
out=bench/out

if [ "$(id -u)" -ne 0 ]; then
    echo "clone.sh: skipped: a loop mount needs root"
    exit 0
fi

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$build" memoshift >/dev/null
memoshift=$(realpath "$build/bin/memoshift")

image=""
mnt=""
cleanup() {
    if [ -n "$mnt" ] && mountpoint -q "$mnt"; then umount "$mnt"; fi
    if [ -n "$image" ]; then rm -f "$image"; fi
    if [ -n "$mnt" ]; then rmdir "$mnt" 2>/dev/null || true; fi
}
trap cleanup EXIT

# on_file_system FS: the timings and checks on a fresh image of FS.
on_file_system() {
local fs=$1
image=$out/$fs.img
mnt=$out/$fs
case $fs in
    xfs) mkfs=(mkfs.xfs -q -f -m reflink=1) ;;
    btrfs) mkfs=(mkfs.btrfs -q -f) ;;
    *) echo "clone.sh: $fs: not a file system this script knows"; return ;;
esac
if ! command -v "${mkfs[0]}" >/dev/null; then
    echo "clone.sh: $fs skipped: no ${mkfs[0]} (apt-get install xfsprogs btrfs-progs)"
    return
fi
mkdir -p "$out" "$mnt"
truncate -s $((4 * size + 512))M "$image"
if ! "${mkfs[@]}" "$image" >/dev/null; then
    echo "clone.sh: $fs skipped: ${mkfs[0]} failed on an image file"
    cleanup
    return
fi
if ! mount -o loop "$image" "$mnt" 2>/dev/null; then
    echo "clone.sh: $fs skipped: a loop mount is not allowed here"
    cleanup
    return
fi

python3 bench/make-memo.py "$size" "$mnt/MEMO.DBT"
sync -f "$mnt"
cat "$mnt/MEMO.DBT" >/dev/null

now() { date +%s%N; }
# median_ms COMMAND...: the median of $runs runs in milliseconds; the
# outputs are removed before each run, outside the time.
median_ms() {
    local i start times=()
    for ((i = 0; i < runs; i++)); do
        rm -f "$mnt/OUT.DBT" "$mnt/copy"
        sync -f "$mnt"
        start=$(now)
        "$@"
        times+=($((($(now) - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n |
        awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

shift_insert() { (cd "$mnt" && "$memoshift" MEMO.DBT --insert 8 --after 1 -o OUT.DBT 2>/dev/null); }
shift_delete() { (cd "$mnt" && "$memoshift" MEMO.DBT --delete 8 --after 1 -o OUT.DBT 2>/dev/null); }
shift_insert_unsynced() { (cd "$mnt" && "$memoshift" MEMO.DBT --insert 8 --after 1 -o OUT.DBT --no-sync 2>/dev/null); }
shift_unaligned() { (cd "$mnt" && "$memoshift" MEMO.DBT --insert 1 --after 1 -o OUT.DBT 2>/dev/null); }
cp_reflink() { cp --reflink=always "$mnt/MEMO.DBT" "$mnt/copy"; }
cp_plain() { cp --reflink=never "$mnt/MEMO.DBT" "$mnt/copy"; }

echo "$fs in a loop-mounted image, $size MiB memo file, median of $runs runs"
local insert_ms delete_ms reflink_ms
insert_ms=$(median_ms shift_insert)
delete_ms=$(median_ms shift_delete)
printf '  %-52s %9s ms\n' "memoshift MEMO.DBT --insert 8 --after 1" "$insert_ms"
printf '  %-52s %9s ms\n' "memoshift MEMO.DBT --delete 8 --after 1" "$delete_ms"
printf '  %-52s %9s ms\n' "memoshift MEMO.DBT --insert 1 --after 1 (unaligned)" "$(median_ms shift_unaligned)"
reflink_ms=$(median_ms cp_reflink)
printf '  %-52s %9s ms\n' "cp --reflink=always MEMO.DBT copy" "$reflink_ms"
printf '  %-52s %9s ms\n' "cp --reflink=never MEMO.DBT copy" "$(median_ms cp_plain)"
printf '  ratio insert 8, delete 8 / cp --reflink=always: %s, %s   (goal: at most 2)\n' \
    "$(awk -v a="$insert_ms" -v b="$reflink_ms" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="$delete_ms" -v b="$reflink_ms" 'BEGIN { printf "%.2f", a / b }')"
# Where the output is synced by default, the same without it beside cp,
# which syncs nothing.
if "$memoshift" --help | grep -q -- --no-sync; then
    local unsynced_ms
    unsynced_ms=$(median_ms shift_insert_unsynced)
    printf '  %-52s %9s ms   ratio to cp --reflink=always %s\n' "memoshift MEMO.DBT --insert 8 --after 1 --no-sync" \
        "$unsynced_ms" "$(awk -v a="$unsynced_ms" -v b="$reflink_ms" 'BEGIN { printf "%.2f", a / b }')"
fi

# The dialogue: from the quantity answer to "CLOSING OPEN FILES".
rm -f "$mnt/NEWMEMO.DBT"
line=$(python3 bench/drive.py shift "$memoshift" "$mnt" MEMO.DBT I 1 8 quick)
seconds=$(sed -n 's/.*seconds=\([^ ]*\).*/\1/p' <<<"$line")
printf '  %-52s %9s ms\n' "the dialogue, insert 8 after 1" "$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s * 1000 }')"

# The bytes: blocks 0 and 1, eight zero blocks, the rest of the source; and
# the extents the copy shares with it.
shift_insert
if cmp -s <(head -c 1024 "$mnt/MEMO.DBT"; head -c 4096 /dev/zero; tail -c +1025 "$mnt/MEMO.DBT") "$mnt/OUT.DBT" &&
    cmp -s "$mnt/OUT.DBT" "$mnt/NEWMEMO.DBT"; then
    echo "  the outputs hold the source with 8 zero blocks after block 1"
else
    echo "  WRONG OUTPUT: the copy differs from the source with 8 zero blocks after block 1"
    exit 1
fi
rm -f "$mnt/copy" "$mnt/NEWMEMO.DBT"
sync -f "$mnt"
sleep 1  # freed space is given back in the background
used_before=$(df --output=used -B1M "$mnt" | tail -n 1)
(cd "$mnt" && "$memoshift" MEMO.DBT --insert 8 --after 1 -o OUT2.DBT 2>/dev/null)
sync -f "$mnt"
used_after=$(df --output=used -B1M "$mnt" | tail -n 1)
shared=$(filefrag -v "$mnt/OUT2.DBT" 2>/dev/null | grep -c shared || true)
printf '  a further copy took %s MiB of new space for %s MiB of output (%s extents marked shared)\n' \
    "$((used_after - used_before))" "$size" "$shared"
cleanup
image=""
mnt=""
}

for fs in $file_systems; do
    on_file_system "$fs"
done
