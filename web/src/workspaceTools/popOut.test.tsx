import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake } from '../test/fakeBridge';
import { PopOutTool } from './PopOutTool';

beforeEach(() => fake.reset());
afterEach(cleanup);

const AGENT = 'https://c.example/a/scout/';

describe('a tool popped out into its own window', () => {
  it.each([
    ['a saved file', 1234, 'Saved report.pdf (1234 bytes)'],
    ['a cancelled save dialog', null, null],
  ])('Files: %s', async (_what, answer, notice) => {
    fake.answers({ agent_files: { files: [{ name: 'out/report.pdf', uri: 'file:///out/report.pdf', mime: 'application/pdf' }] }, download_file: answer });
    render(<PopOutTool agentId={AGENT} displayName="Scout" tool="files" app={null} />);
    fireEvent.click(await screen.findByRole('button', { name: /download/i }));
    await waitFor(() => expect(fake.callsOf('download_file')).toHaveLength(1));
    expect(fake.callsOf('agent_files')).toEqual([{ agentId: AGENT, sessionId: null }]);
    expect(fake.callsOf('download_file')[0]).toEqual({ agentId: AGENT, uri: 'file:///out/report.pdf', name: 'report.pdf' });
    if (notice) expect((await screen.findByRole('status')).textContent).toBe(notice);
    else {
      await Promise.resolve();
      expect(screen.queryByRole('status')).toBeNull();
    }
  });

  it('Files: a failed download says why', async () => {
    fake.answers({ agent_files: { files: [{ name: 'a.txt', uri: 'file:///a.txt' }] } });
    fake.fail('download_file', 'disk full');
    render(<PopOutTool agentId={AGENT} displayName="Scout" tool="files" app={null} />);
    fireEvent.click(await screen.findByRole('button', { name: /download/i }));
    expect((await screen.findByRole('status')).textContent).toBe('Download failed: disk full');
  });

  it('Tasks: asks for the agent by the name in its id', async () => {
    fake.answers({ scheduled_tasks: { tasks: [] } });
    render(<PopOutTool agentId={AGENT} displayName="Scout" tool="scheduled" app={null} />);
    await waitFor(() => expect(fake.callsOf('scheduled_tasks')).toEqual([{ agentName: 'scout' }]));
  });
});
