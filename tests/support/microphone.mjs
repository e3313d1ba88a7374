// A microphone for the voice suites: a PulseAudio server of the test's own,
// whose default source hears whatever the test plays into it, and a default
// sink of its own that swallows the program's speech. WebKit captures through
// GStreamer's pulsesrc, which finds the server by PULSE_SERVER.
//
//   const mic = await startMicrophone(dir);
//   env: { ...mic.env }                  // for the program
//   const { wav } = spokenSentence(dir, 'Book a table for two.');
//   await mic.say(wav);                  // plays it in real time, resolves at its end
//
// The feed is a null sink; a remapped source made from its monitor is the
// default source (a monitor alone is not offered as a capture device). While
// nothing plays, the microphone hears silence, as a quiet room sounds.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { waitFor } from './webdriver.mjs';

// The sentence spoken by espeak-ng, made a 16 kHz mono WAV by sox with a
// little silence before it and enough after it for a speaker's pause. Gives
// the file and where in it the speech ends, in seconds.
export function spokenSentence(dir, text, { name = 'sentence', before = 0.2, after = 1.5 } = {}) {
  mkdirSync(dir, { recursive: true });
  const raw = join(dir, `${name}-espeak.wav`);
  const wav = join(dir, `${name}.wav`);
  execFileSync('espeak-ng', ['-s', '150', '-w', raw, text], { stdio: 'ignore' });
  execFileSync('sox', [raw, '-r', '16000', '-c', '1', wav, 'pad', String(before), String(after)], { stdio: 'ignore' });
  // Speech ends with its last audible sample, not with the file: espeak
  // ends its files with a few hundred milliseconds of silence.
  const voiced = join(dir, `${name}-voiced.wav`);
  execFileSync('sox', [raw, voiced, 'reverse', 'silence', '1', '0.01', '1%', 'reverse'], { stdio: 'ignore' });
  const spoken = Number(execFileSync('soxi', ['-D', voiced], { encoding: 'utf8' }));
  return { wav, speechEnds: before + spoken };
}

export async function startMicrophone(dir) {
  const home = join(dir, 'pulse-home');
  const runtime = join(dir, 'pulse-run');
  mkdirSync(home, { recursive: true });
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const socket = join(runtime, 'native');
  const script = join(dir, 'pulse.pa');
  writeFileSync(
    script,
    [
      `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      'load-module module-null-sink sink_name=speaker sink_properties=device.description=Speaker',
      'load-module module-null-sink sink_name=voice_feed rate=16000 channels=1 sink_properties=device.description=VoiceFeed',
      'load-module module-remap-source source_name=microphone master=voice_feed.monitor channels=1 source_properties=device.description=Microphone',
      'set-default-sink speaker',
      'set-default-source microphone',
      '',
    ].join('\n'),
  );
  // The server's own folders, not the user's: no cookie, no stored volumes.
  const serverEnv = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: join(home, 'config') };
  delete serverEnv.DBUS_SESSION_BUS_ADDRESS;
  delete serverEnv.PULSE_SERVER;
  const server = spawn('pulseaudio', ['--daemonize=no', '--exit-idle-time=-1', '-n', `--file=${script}`, '--use-pid-file=no', '--disable-shm=yes', '--log-target=stderr'], {
    env: serverEnv,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  server.stderr.on('data', (d) => (log += d));
  const env = { PULSE_SERVER: `unix:${socket}` };
  const clientEnv = { ...serverEnv, ...env };
  const running = () => server.exitCode === null && server.signalCode === null;
  const stop = async () => {
    if (!running()) return;
    const exited = new Promise((r) => server.once('exit', r));
    server.kill('SIGTERM');
    await exited;
  };
  try {
    await waitFor(
      'the PulseAudio server',
      () => {
        if (!running()) throw new Error(`pulseaudio ended: ${log}`);
        try {
          return execFileSync('pactl', ['get-default-source'], { env: clientEnv, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim() === 'microphone';
        } catch {
          return false;
        }
      },
      { timeoutMs: 15000, intervalMs: 200 },
    );
  } catch (error) {
    await stop();
    throw error;
  }
  return {
    env,
    // Plays the file into the microphone; resolves once it has played.
    say(wav) {
      return new Promise((resolve, reject) => {
        const play = spawn('paplay', ['--device=voice_feed', wav], { env: clientEnv, stdio: ['ignore', 'ignore', 'pipe'] });
        let err = '';
        play.stderr.on('data', (d) => (err += d));
        play.once('error', reject);
        play.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`paplay ended with ${code}: ${err}`))));
      });
    },
    stop,
  };
}
