import { beforeEach, describe, expect, it } from 'vitest';
import { fake, invoke } from '../test/fakeBridge';
import { notifyReply } from './notify';

beforeEach(() => fake.reset());

function deps(over: { enabled?: boolean; focused?: boolean; granted?: boolean; request?: string } = {}) {
  fake.answers({
    'plugin:notification|is_permission_granted': over.granted ?? true,
    'plugin:notification|request_permission': over.request ?? 'granted',
    'plugin:notification|notify': null,
  });
  return { invoke, enabled: () => over.enabled ?? true, focused: () => over.focused ?? false };
}

describe('reply notification', () => {
  it.each<[string, Parameters<typeof deps>[0], string[]]>([
    ['preference off', { enabled: false }, []],
    ['page has the focus', { focused: true }, []],
    ['granted', {}, ['plugin:notification|is_permission_granted', 'plugin:notification|notify']],
    ['obtained', { granted: false }, ['plugin:notification|is_permission_granted', 'plugin:notification|request_permission', 'plugin:notification|notify']],
    ['refused', { granted: false, request: 'denied' }, ['plugin:notification|is_permission_granted', 'plugin:notification|request_permission']],
  ])('%s', async (_name, over, commands) => {
    await notifyReply(deps(over), 'Ada replied', 'hello');
    expect(fake.calls.map((c) => c.cmd)).toEqual(commands);
    if (commands.includes('plugin:notification|notify')) expect(fake.calls[fake.calls.length - 1].args).toEqual({ title: 'Ada replied', body: 'hello' });
  });

  it('a failing add-on changes nothing', async () => {
    fake.otherwise(() => Promise.reject('no'));
    await expect(notifyReply({ invoke, enabled: () => true, focused: () => false }, 't', 'b')).resolves.toBeUndefined();
  });
});
