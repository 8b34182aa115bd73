#!/usr/bin/env bash
# Prints the URL parsing throughput of our parser and of node's built-in URL
# over the same WPT inputs (each with its base, parsed from text every time),
# side by side, with the ratio ours / node's.
#
# Usage: bench/url/compare-node.sh [BUILD_DIR]
#   BUILD_DIR: an optimised build (-DCMAKE_BUILD_TYPE=Release) holding
#   bench/url/zorvo_url_bench; default build/url-release under the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/url-release}
bench=$build/bench/url/zorvo_url_bench
data=$root/tests/data/wpt-url/urltestdata.json
if [ ! -x "$bench" ]; then
  echo "compare-node: $bench is missing; build the target zorvo_url_bench in a Release build" >&2
  exit 1
fi

ours=$("$bench" --benchmark_filter='^BM_Parse(All|Successful)WptInputs$' --benchmark_min_time=2 \
  --benchmark_format=json 2>/dev/null)
theirs=$(node "$here/node-bench.js" "$data" 2)

node - "$ours" "$theirs" <<'JS'
const [oursText, theirsText] = process.argv.slice(2);
const ours = {};
for (const b of JSON.parse(oursText).benchmarks) {
  ours[b.name.includes('Successful') ? 'successful' : 'all'] = b.items_per_second;
}
const theirs = {};
for (const line of theirsText.trim().split('\n')) {
  const r = JSON.parse(line);
  theirs[r.name] = r.urls_per_second;
}
const fmt = (n) => Math.round(n).toLocaleString('en-US').padStart(14);
console.log('inputs       zorvo URLs/s    node URLs/s   ratio');
for (const name of ['all', 'successful']) {
  console.log(`${name.padEnd(10)} ${fmt(ours[name])} ${fmt(theirs[name])}   ${(ours[name] / theirs[name]).toFixed(2)}`);
}
JS
