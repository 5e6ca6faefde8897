// The reference converter of bench/zh_accuracy.sh: each line of standard input as toned
// pinyin, one syllable a Han character, blank-separated ("ni3 hao3"; neutral 5, ü as v).
const { pinyin } = require(process.argv[2]);
const lines = require('fs').readFileSync(0, 'utf8').split('\n');
const han = /[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]/;
const out = lines.map((line) => {
  const chars = Array.from(line);
  const read = pinyin(line, { toneType: 'num', type: 'array' });
  const syllables = [];
  for (let i = 0; i < chars.length && i < read.length; i++)
    if (han.test(chars[i])) syllables.push(read[i].replace(/ü/g, 'v').replace(/0$/, '5'));
  return syllables.join(' ');
});
process.stdout.write(out.join('\n'));
