import { describe, expect, it } from 'vitest';
import { notifyReply } from './notify';

function deps(over: { enabled?: boolean; focused?: boolean; granted?: boolean; request?: string } = {}) {
  const calls: Array<[string, unknown]> = [];
  const invoke = async (cmd: string, args?: unknown): Promise<unknown> => {
    calls.push([cmd, args]);
    if (cmd === 'plugin:notification|is_permission_granted') return over.granted ?? true;
    if (cmd === 'plugin:notification|request_permission') return over.request ?? 'granted';
    return null;
  };
  return { calls, d: { invoke: invoke as never, enabled: () => over.enabled ?? true, focused: () => over.focused ?? false } };
}

describe('reply notification', () => {
  it.each<[string, Parameters<typeof deps>[0], string[]]>([
    ['preference off', { enabled: false }, []],
    ['page has the focus', { focused: true }, []],
    ['granted', {}, ['plugin:notification|is_permission_granted', 'plugin:notification|notify']],
    ['obtained', { granted: false }, ['plugin:notification|is_permission_granted', 'plugin:notification|request_permission', 'plugin:notification|notify']],
    ['refused', { granted: false, request: 'denied' }, ['plugin:notification|is_permission_granted', 'plugin:notification|request_permission']],
  ])('%s', async (_name, over, commands) => {
    const t = deps(over);
    await notifyReply(t.d, 'Ada replied', 'hello');
    expect(t.calls.map(([c]) => c)).toEqual(commands);
    if (commands.includes('plugin:notification|notify')) expect(t.calls[t.calls.length - 1][1]).toEqual({ title: 'Ada replied', body: 'hello' });
  });

  it('a failing add-on changes nothing', async () => {
    await expect(notifyReply({ invoke: (async () => Promise.reject('no')) as never, enabled: () => true, focused: () => false }, 't', 'b')).resolves.toBeUndefined();
  });
});
