// Times the two ports of jieba reachable from npm on one text: nodejieba (the C++ one, built
// from its source) and @node-rs/jieba (the Rust one). Each cuts the whole text in one call, in
// its default mode (accurate cutting with HMM); the dictionary is loaded before the clock
// starts. Prints one JSON object: CPU seconds (user + system, best of the repetitions) and the
// token count of each.
//
// Usage: node cut.js TEXT_FILE [REPETITIONS]

'use strict';

const fs = require('fs');

function cpuSeconds() {
  const usage = process.cpuUsage();
  return (usage.user + usage.system) / 1e6;
}

function best(cut, text, repetitions) {
  let seconds = Infinity;
  let tokens = 0;
  for (let i = 0; i < repetitions; i++) {
    const start = cpuSeconds();
    const words = cut(text);
    seconds = Math.min(seconds, cpuSeconds() - start);
    tokens = words.length;
  }
  return { seconds, tokens };
}

function main() {
  const [path, repetitionsArgument] = process.argv.slice(2);
  if (!path) {
    console.error('usage: node cut.js TEXT_FILE [REPETITIONS]');
    process.exit(2);
  }
  const repetitions = Number(repetitionsArgument || 3);
  const text = fs.readFileSync(path, 'utf8');

  const nodejieba = require('nodejieba');
  nodejieba.load();
  nodejieba.cut('预热');

  const { Jieba } = require('@node-rs/jieba');
  const { dict } = require('@node-rs/jieba/dict');
  const rust = Jieba.withDict(dict);
  rust.cut('预热', true);

  const result = {
    cppjieba: best((t) => nodejieba.cut(t), text, repetitions),
    jieba_rs: best((t) => rust.cut(t, true), text, repetitions),
  };
  process.stdout.write(JSON.stringify(result) + '\n');
}

main();
