// The loop of url_bench.cpp in node: `new URL(input, base)` over every input of
// urltestdata.json. Prints one JSON line per loop: {"name", "urls_per_second"}.
'use strict';
const fs = require('fs');

const [dataFile, seconds = '2'] = process.argv.slice(2);
const all = JSON.parse(fs.readFileSync(dataFile, 'utf8'))
  .filter((e) => typeof e === 'object')
  .map((e) => ({ input: e.input, base: e.base === null ? undefined : e.base, failure: e.failure === true }));

function parseAll(entries) {
  let sink = 0;
  for (const e of entries) {
    try {
      sink += new URL(e.input, e.base).href.length;
    } catch {
      sink += 1;
    }
  }
  return sink;
}

function measure(name, entries) {
  const budget = BigInt(Math.round(Number(seconds) * 1e9));
  for (let i = 0; i < 200; ++i) parseAll(entries); // warm-up, so the JIT has compiled the loop
  let rounds = 0;
  let sink = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < budget) {
    sink += parseAll(entries);
    ++rounds;
    elapsed = process.hrtime.bigint() - start;
  }
  const perSecond = (rounds * entries.length) / (Number(elapsed) / 1e9);
  console.log(JSON.stringify({ name, urls_per_second: Math.round(perSecond), sink: sink > 0 }));
}

measure('all', all);
measure('successful', all.filter((e) => !e.failure));
