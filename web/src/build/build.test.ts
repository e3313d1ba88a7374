import { describe, expect, it } from 'vitest';

import { BUILD_STAMP, builtTooltip } from '.';

describe('build stamp', () => {
  it('labels the page build with the version and commit', () => {
    expect(BUILD_STAMP.version).toBe('0.8.146');
    expect(BUILD_STAMP.commit).toMatch(/^[0-9a-f]{7}$/);
    expect(BUILD_STAMP.label).toBe(`0.8.146+g${BUILD_STAMP.commit}`);
    expect(BUILD_STAMP.builtAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(builtTooltip()).toBe(`Built ${BUILD_STAMP.builtAt}`);
  });
});
