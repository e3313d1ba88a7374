import { describe, expect, it } from 'vitest';

import { annexBUnits, toAvc } from './videoSink';

const SPS = [0x67, 0x42, 0xc0, 0x0d, 0x8c, 0x8d];
const PPS = [0x68, 0xce, 0x3c, 0x80];
const IDR = [0x65, 0x88, 0x84, 0x00, 0x00, 0x03, 0x01];
const SLICE = [0x41, 0x9a, 0x02];
const AUD = [0x09, 0xf0];
const long = (nal: number[]) => [0, 0, 0, 1, ...nal];
const short = (nal: number[]) => [0, 0, 1, ...nal];
const prefixed = (...nals: number[][]) => nals.flatMap((n) => [0, 0, 0, n.length, ...n]);

describe('H.264 access units for the web engine’s decoder', () => {
  it.each([
    { name: '4-byte start codes', unit: [...long(AUD), ...long(SPS), ...long(PPS), ...long(IDR)] },
    { name: '3-byte start codes', unit: [...short(AUD), ...short(SPS), ...short(PPS), ...short(IDR)] },
    { name: 'mixed, parameter sets repeated', unit: [...long(SPS), ...short(PPS), ...long(SPS), ...long(PPS), ...short(IDR)] },
  ])('a key frame with its parameter sets gives the configuration and the slices ($name)', ({ unit }) => {
    const avc = toAvc(new Uint8Array(unit));
    expect(avc.codec).toBe('avc1.42c00d');
    expect([...(avc.description ?? [])]).toEqual([1, 0x42, 0xc0, 0x0d, 0xff, 0xe1, 0, SPS.length, ...SPS, 1, 0, PPS.length, ...PPS]);
    expect([...avc.data]).toEqual(prefixed(IDR));
  });

  it('a delta frame keeps only its slices and names no configuration', () => {
    const avc = toAvc(new Uint8Array([...long(AUD), ...long(SLICE), ...short(SLICE)]));
    expect(avc.description).toBeUndefined();
    expect(avc.codec).toBeUndefined();
    expect([...avc.data]).toEqual(prefixed(SLICE, SLICE));
  });

  it.each([
    { name: 'empty', unit: [] },
    { name: 'no start code', unit: [0x65, 1, 2, 3] },
    { name: 'only start codes', unit: [0, 0, 1, 0, 0, 0, 1] },
    { name: 'an SPS too short to name a profile', unit: [...long([0x67, 0x42]), ...long(PPS)] },
  ])('garbage gives no configuration and no crash ($name)', ({ unit }) => {
    const avc = toAvc(new Uint8Array(unit));
    expect(avc.description).toBeUndefined();
  });

  it('splits the units between start codes', () => {
    expect(annexBUnits(new Uint8Array([...long(SPS), ...short(PPS)])).map((u) => [...u])).toEqual([SPS, PPS]);
  });
});
