// WS-Discovery with the npm package onvif, inside a network namespace this
// test makes (loopback carries no multicast outside one): serve's Hello at
// start, a probe answered with serve's address, the camera reached through
// that address, a probe for another device left unanswered, and Bye when
// serve ends.
//   node onvif_discovery_test.js PTZHOST NPM_CACHE_DIR
'use strict';
const { spawn, spawnSync } = require('child_process');
const dgram = require('dgram');
const fs = require('fs');
const path = require('path');

const [ptzhost, cacheDir] = process.argv.slice(2).map((p) => p && path.resolve(p));
if (!ptzhost || !cacheDir) {
  console.error('usage: onvif_discovery_test.js PTZHOST NPM_CACHE_DIR');
  process.exit(2);
}

const onvifVersion = '0.8.5';
const moduleDir = path.join(cacheDir, 'node_modules', 'onvif');

if (!process.env.PTZHOST_ONVIF_NAMESPACE) {
  // Outside: the package (the namespace has no network), then this script
  // again in a namespace of its own with a loopback that carries multicast.
  if (!fs.existsSync(path.join(moduleDir, 'package.json'))) {
    fs.mkdirSync(cacheDir, { recursive: true });
    const npm = spawnSync('npm', ['install', '--no-audit', '--no-fund', '--prefix', cacheDir, 'onvif@' + onvifVersion],
      { encoding: 'utf8', timeout: 180000 });
    if (npm.status !== 0 || !fs.existsSync(path.join(moduleDir, 'package.json'))) {
      console.log('SKIP: npm could not install onvif@' + onvifVersion);
      process.exit(77);
    }
  }
  const setup = 'ip link set lo up && ip link set lo multicast on && ' +
    'ip route add 224.0.0.0/4 dev lo src 127.0.0.1 && exec "$0" "$@"';
  const run = spawnSync('unshare', ['--net', '--', 'sh', '-c', setup, process.execPath, __filename, ptzhost, cacheDir],
    { stdio: 'inherit', env: Object.assign({}, process.env, { PTZHOST_ONVIF_NAMESPACE: '1' }), timeout: 120000 });
  if (run.error || (run.status !== 0 && run.status !== 1)) {
    console.log('SKIP: no network namespace could be made here (unshare --net: ' +
      (run.error ? run.error.message : 'status ' + run.status) + ')');
    process.exit(77);
  }
  process.exit(run.status);
}

const { Cam, Discovery } = require(moduleDir);

let passed = 0, failed = 0;
function check(ok, what) {
  if (ok) { passed++; console.log('ok: ' + what); } else { failed++; console.log('FAILED: ' + what); }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(test, ms = 5000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (test()) return true;
    await sleep(20);
  }
  return false;
}

// What serve multicasts: Hello and Bye.
const heard = [];
const listener = dgram.createSocket({ type: 'udp4', reuseAddr: true });
listener.on('message', (message) => heard.push(message.toString()));

let serve = null, err = '';
function finish(status) {
  if (serve && serve.exitCode === null) serve.kill('SIGKILL');
  listener.close();
  console.log(passed + ' passed, ' + failed + ' failed');
  process.exit(status || (failed ? 1 : 0));
}
setTimeout(() => { console.log('FAILED: the run took over 60 s\n' + err); finish(1); }, 60000).unref();

function probe(options) {
  return new Promise((resolve) => Discovery.probe(Object.assign({ timeout: 1000 }, options), (error, cams) =>
    resolve({ error, cams: cams || [] })));
}

// A probe of our own, for a device serve is not.
function rawProbe(types) {
  return new Promise((resolve) => {
    const socket = dgram.createSocket('udp4');
    const answers = [];
    socket.on('message', (m) => answers.push(m.toString()));
    socket.bind(() => {
      const body = '<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope" ' +
        'xmlns:w="http://schemas.xmlsoap.org/ws/2004/08/addressing" ' +
        'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"><e:Header><w:MessageID>urn:uuid:' +
        'b3c1f6d2-0000-4000-8000-000000000001</w:MessageID></e:Header><e:Body><d:Probe><d:Types>' + types +
        '</d:Types></d:Probe></e:Body></e:Envelope>';
      socket.send(body, 3702, '239.255.255.250');
      setTimeout(() => { socket.close(); resolve(answers); }, 800);
    });
  });
}

listener.bind(3702, () => {
  listener.addMembership('239.255.255.250', '127.0.0.1');
  serve = spawn(ptzhost, ['serve', '--line', '-', '--camera', 'lobby=3', '--listen', '127.0.0.1:0',
    '--onvif', '127.0.0.1:0', '--onvif-discovery', '127.0.0.1'], { stdio: ['ignore', 'pipe', 'pipe'] });
  serve.stdout.on('data', () => {});
  serve.stderr.on('data', (d) => { err += d; });
  (async () => {
    if (!(await waitFor(() => /serve: onvif discovery on/.test(err)))) {
      console.log('FAILED: serve did not start discovery\n' + err);
      return finish(1);
    }
    const port = Number(/serve: onvif on http:\/\/127\.0\.0\.1:(\d+)\//.exec(err)[1]);
    check(await waitFor(() => heard.some((m) => m.includes('discovery/Hello'))), 'serve says Hello at start');
    check(heard.some((m) => m.includes('<d:XAddrs>http://127.0.0.1:' + port + '/onvif/device_service</d:XAddrs>')),
      'the Hello carries its address');

    const found = await probe({});
    check(found.cams.length === 1, 'a probe finds one device');
    const cam = found.cams[0];
    check(cam && cam.hostname === '127.0.0.1' && Number(cam.port) === port, 'at serve\'s address ' +
      (cam ? cam.hostname + ':' + cam.port : ''));
    if (cam) {
      const connected = await new Promise((resolve) => cam.connect((error) => resolve(error)));
      check(!connected, 'the found device connects' + (connected ? ': ' + connected.message : ''));
      check(!connected && cam.activeSource && cam.activeSource.profileToken === 'lobby', 'and has the lobby profile');
    }
    check((await rawProbe('lp:Printer')).length === 0, 'a probe for a printer gets no answer');
    check((await rawProbe('dn:NetworkVideoTransmitter')).some((m) => m.includes('ProbeMatches')),
      'a probe of our own for a video transmitter gets ProbeMatches');

    serve.kill('SIGTERM');
    await waitFor(() => serve.exitCode !== null);
    check(await waitFor(() => heard.some((m) => m.includes('discovery/Bye')), 2000), 'serve says Bye when it ends');
    check(serve.exitCode === 0, 'serve ends with status 0');
    finish(0);
  })().catch((e) => { console.log('FAILED: ' + e.stack); finish(1); });
});
