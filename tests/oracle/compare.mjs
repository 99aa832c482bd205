// Feeds URL inputs through `corvel-inspect url` and through Node's built-in URL, and lists
// every component on which they differ. Inputs that Node rejects must come back as {"error"}.
//
// usage: node compare.mjs CORVEL_INSPECT DIVERGENCES CORPUS...
// A corpus holds one input per line: a JSON string, or [string, base] for a URL relative to a
// base; blank lines and lines starting with "#" are notes.
// DIVERGENCES (node_divergences.json) lists the inputs on which the answer is meant to differ
// from Node's, with the expected answer.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const COMPONENTS = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port',
  'pathname', 'search', 'hash', 'origin'];

function readCorpus(path) {
  const inputs = [];
  readFileSync(path, 'utf8').split('\n').forEach((line, index) => {
    if (line.trim() === '' || line.startsWith('#')) return;
    const where = `${path}:${index + 1}`;
    let value;
    try {
      value = JSON.parse(line);
    } catch (e) {
      throw new Error(`${where}: not JSON: ${e.message}`);
    }
    const texts = typeof value === 'string' ? [value] : value;
    if (!Array.isArray(texts) || texts.length < 1 || texts.length > 2 ||
        !texts.every((text) => typeof text === 'string')) {
      throw new Error(`${where}: not a JSON string or [string, base]`);
    }
    // A lone surrogate has no UTF-8 form; Node would quietly turn it into U+FFFD.
    if (texts.some((text) => /\p{Cs}/u.test(text))) throw new Error(`${where}: lone surrogate`);
    inputs.push({ value, key: keyOf(value), line: JSON.stringify(value), where });
  });
  return inputs;
}

function nodeAnswer(input) {
  let url;
  try {
    url = typeof input === 'string' ? new URL(input) : new URL(input[0], input[1]);
  } catch {
    return null;
  }
  return Object.fromEntries(COMPONENTS.map((name) => [name, url[name]]));
}

// The key of an input: its text, or the JSON text of [text, base].
function keyOf(value) {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

// key -> "error" or the components that replace Node's.
function readDivergences(path) {
  const overrides = new Map();
  for (const entry of JSON.parse(readFileSync(path, 'utf8')).entries) {
    for (const [input, want] of Object.entries(entry.inputs)) {
      overrides.set(input, want);
    }
  }
  return overrides;
}

function expected(input, override, notes) {
  const node = nodeAnswer(input);
  if (override === undefined) return node;
  if (override === 'error') {
    if (node === null) notes.push(`${keyOf(input)}: Node rejects it too; the entry can go`);
    return null;
  }
  if (node === null) throw new Error(`${keyOf(input)}: Node rejects it, so no components to replace`);
  const merged = { ...node, ...override };
  if (COMPONENTS.every((name) => merged[name] === node[name])) {
    notes.push(`${keyOf(input)}: Node agrees now; the entry can go`);
  }
  return merged;
}

function differences(want, got) {
  if (got === undefined) return ['no answer line'];
  if (want === null) return 'error' in got ? [] : [`Node rejects it, got ${JSON.stringify(got)}`];
  if ('error' in got) return [`Node parses it as ${want.href}, got error ${JSON.stringify(got.error)}`];
  const out = [];
  for (const name of COMPONENTS) {
    if (got[name] !== want[name]) {
      out.push(`${name}: want ${JSON.stringify(want[name])}, got ${JSON.stringify(got[name])}`);
    }
  }
  return out;
}

function main() {
  const [inspect, divergencesPath, ...corpora] = process.argv.slice(2);
  if (!inspect || !divergencesPath || corpora.length === 0) {
    console.error('usage: node compare.mjs CORVEL_INSPECT DIVERGENCES CORPUS...');
    return 2;
  }
  const inputs = corpora.flatMap(readCorpus);
  const overrides = readDivergences(divergencesPath);
  const unused = [...overrides.keys()].filter((key) => !inputs.some((i) => i.key === key));
  const run = spawnSync(inspect, ['url'], {
    input: inputs.map((i) => i.line).join('\n') + '\n',
    encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024,
  });
  if (run.status !== 0) {
    console.error(`${inspect} url failed (status ${run.status}): ${run.stderr}`);
    return 1;
  }
  const answers = run.stdout.split('\n').filter((line) => line !== '').map((line) => JSON.parse(line));
  if (answers.length !== inputs.length) {
    console.error(`${inputs.length} inputs but ${answers.length} answers`);
  }
  let failures = 0;
  const notes = [];
  const wants = inputs.map((input) => expected(input.value, overrides.get(input.key), notes));
  inputs.forEach((input, index) => {
    const problems = differences(wants[index], answers[index]);
    if (problems.length === 0) return;
    ++failures;
    console.log(`${input.where}: ${input.line}`);
    for (const problem of problems) console.log(`    ${problem}`);
  });
  for (const note of notes) console.log(`note: ${note}`);
  for (const key of unused) console.log(`divergence entry not in the corpus: ${JSON.stringify(key)}`);
  const rejected = wants.filter((want) => want === null).length;
  console.log(`${inputs.length} inputs (${rejected} to be rejected, ${overrides.size} known ` +
    `divergences from Node), ${failures} differ`);
  return failures === 0 && unused.length === 0 && answers.length === inputs.length ? 0 : 1;
}

process.exitCode = main();
