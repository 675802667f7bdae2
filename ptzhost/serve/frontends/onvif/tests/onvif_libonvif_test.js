// Debian's libonvif (through libonvif_client, a thin program on its C API)
// drives ptzhost serve on the dry line over loopback: the clock,
// capabilities, the profile, the stream address, a continuous move and its
// stop, a preset stored and recalled, and a wrong password. The frames are
// read off serve's standard output.
//   node onvif_libonvif_test.js PTZHOST LIBONVIF_CLIENT
'use strict';
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [ptzhost, client] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!ptzhost || !client) {
  console.error('usage: onvif_libonvif_test.js PTZHOST LIBONVIF_CLIENT');
  process.exit(2);
}

// Frames at address 3, as the camera reads them.
const kPanEast14 = 'B1 01 03 83 45 00 14';     // pan EAST, speed 0x14
const kPanStop = 'B1 01 03 82 45 02';          // pan stop
const kPreset2Number7 = 'B1 01 03 83 45 28 07';  // preset 2 (store), number 7
const kPreset1Number7 = 'B1 01 03 83 42 00 07';  // preset 1 (recall), number 7

let passed = 0, failed = 0;
function check(ok, what) {
  if (ok) { passed++; console.log('ok: ' + what); } else { failed++; console.log('FAILED: ' + what); }
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'onvif-libonvif-'));
const users = path.join(dir, 'users');
fs.writeFileSync(users, 'nvr:pass-word\n', { mode: 0o600 });
fs.chmodSync(users, 0o600);
const config = path.join(dir, 'site.toml');
fs.writeFileSync(config, '[[camera]]\nname = "lobby"\naddress = 3\nstream = "rtsp://127.0.0.1:8554/lobby"\n');

const serve = spawn(ptzhost, ['serve', '--line', '-', '--config', config, '--listen', '127.0.0.1:0',
  '--onvif', '127.0.0.1:0', '--onvif-users', users], { stdio: ['ignore', 'pipe', 'pipe'] });
let out = '', err = '';
serve.stdout.on('data', (d) => { out += d; });
serve.stderr.on('data', (d) => { err += d; });

function finish(status) {
  if (serve.exitCode === null) serve.kill('SIGTERM');
  fs.rmSync(dir, { recursive: true, force: true });
  console.log(passed + ' passed, ' + failed + ' failed');
  process.exit(status || (failed ? 1 : 0));
}
setTimeout(() => { console.log('FAILED: the run took over 60 s\n' + err); finish(1); }, 60000).unref();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(test, ms = 5000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (test()) return true;
    await sleep(20);
  }
  return false;
}
const frames = () => out.split('\n').filter((l) => /^B1 /.test(l)).map((l) => l.split('  ')[0]);

(async () => {
  if (!(await waitFor(() => /serve: onvif on http:\/\/127\.0\.0\.1:(\d+)\//.test(err)))) {
    console.log('FAILED: serve did not start\n' + err);
    return finish(1);
  }
  const port = /serve: onvif on http:\/\/127\.0\.0\.1:(\d+)\//.exec(err)[1];
  const xaddr = 'http://127.0.0.1:' + port + '/onvif/device_service';
  const run = (password, calls) => spawnSync(client, [xaddr, 'nvr', password, ...calls], { encoding: 'utf8', timeout: 20000 });

  const calls = ['time', 'capabilities', 'profile', 'stream', 'move 0.5 0 0'];
  let result = run('pass-word', calls);
  const lines = result.stdout.trim().split('\n');
  check(lines[0] === 'ok time', 'the clock: ' + lines[0]);
  check(lines[1] === 'ok capabilities ptz=POST /onvif/ptz_service HTTP/1.1 media=POST /onvif/media_service HTTP/1.1',
    'capabilities: the PTZ and media services (' + lines[1] + ')');
  check(lines[2] === 'ok profile token=lobby encoding=', 'the profile: lobby (' + lines[2] + ')');
  check(lines[3] === 'ok stream uri=rtsp://127.0.0.1:8554/lobby', 'the stream address: ' + lines[3]);
  check(lines[4] === 'ok move 0.5 0 0', 'continuousMove 0.5 is answered');
  check(await waitFor(() => frames().includes(kPanEast14)), 'and pans EAST at 0x14');

  result = run('pass-word', ['time', 'capabilities', 'profile', 'stop', 'setpreset 7', 'gotopreset 7']);
  // By its lines, not its status: a sanitizer build of the client reports
  // libonvif's own leaks at exit.
  const answered = result.stdout.trim().split('\n');
  check(answered.length === 6 && answered.every((line) => line.startsWith('ok ')),
    'stop, setPreset, gotoPreset are answered: ' + answered.join(' / '));
  check(await waitFor(() => frames().includes(kPanStop)), 'moveStop: pan stop');
  check(await waitFor(() => frames().includes(kPreset2Number7) && frames().includes(kPreset1Number7)),
    'setPreset and gotoPreset: the store and recall frames of 7');

  const before = frames().length;
  result = run('wrong', ['time', 'capabilities']);
  check(result.stdout.includes('error capabilities: ter:NotAuthorized'), 'a wrong password: ' +
    result.stdout.trim().split('\n').pop());
  await sleep(200);
  check(frames().length === before, 'and nothing is sent');
  finish(0);
})().catch((e) => { console.log('FAILED: ' + e.stack); finish(1); });
