// @vitest-environment node
import { describe, expect, it } from 'vitest';

import { projectVersion } from './stamp.node.mjs';

import { BUILD_STAMP, builtTooltip } from '.';

describe('build stamp', () => {
  it('labels the page build with the version and commit', () => {
    expect(BUILD_STAMP.version).toBe(projectVersion());
    expect(BUILD_STAMP.commit).toMatch(/^[0-9a-f]{7}$/);
    expect(BUILD_STAMP.label).toBe(`${projectVersion()}+g${BUILD_STAMP.commit}`);
    expect(BUILD_STAMP.builtAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(builtTooltip()).toBe(`Built ${BUILD_STAMP.builtAt}`);
  });
});
