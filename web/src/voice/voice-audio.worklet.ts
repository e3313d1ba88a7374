// The audio worklet module: registers the processor the voice audio engine
// creates its node from. It is built as a file of its own and served by the
// program like every page file, since the page's policy refuses modules from
// blob: and data: addresses.
import { VoiceProcessorCore } from './audioProcessor';

// Globals of the audio worklet scope.
declare const sampleRate: number;
declare function registerProcessor(name: string, processor: unknown): void;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}

class CorvaneVoiceAudio extends AudioWorkletProcessor {
  private readonly core: VoiceProcessorCore;

  constructor() {
    super();
    this.core = new VoiceProcessorCore(sampleRate, (message, transfer) => this.port.postMessage(message, transfer ?? []));
    this.port.onmessage = (event: MessageEvent) => this.core.message(event.data);
  }

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    this.core.process(inputs[0]?.[0], outputs[0]?.[0]);
    return true;
  }
}

registerProcessor('corvane-voice-audio', CorvaneVoiceAudio);
