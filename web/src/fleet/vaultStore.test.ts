import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge', () => import('../test/fakeBridge'));

import { fake, invoke } from '../test/fakeBridge';
import { UNEXPECTED_VAULT_ANSWER, VAULT_REFUSED, secretNotice, vaultStore } from './vaultStore';

describe('the vault store function', () => {
  beforeEach(() => {
    fake.reset();
  });

  it('sends the label and value as given and appends a notice that names only the label', async () => {
    fake.answer('vault_store_secret', '{"ok":true}');
    const notices: unknown[] = [];
    await vaultStore('agent-1', (n) => notices.push(n))('home', ' s3cret ');
    expect(invoke).toHaveBeenCalledWith('vault_store_secret', { agentId: 'agent-1', label: 'home', value: ' s3cret ' });
    expect(notices).toHaveLength(1);
    expect(notices[0]).toMatchObject({ role: 'user', text: '(stored secret: home)', notice: true });
    expect(JSON.stringify(notices)).not.toContain('s3cret');
  });

  it.each([
    ['{"ok":false}', VAULT_REFUSED],
    ['{"ok":false,"error":"vault is full"}', 'vault is full'],
    ['{"ok":"true"}', VAULT_REFUSED],
    ['[true]', VAULT_REFUSED],
    ['null', VAULT_REFUSED],
    ['not json', UNEXPECTED_VAULT_ANSWER],
  ])('an answer %s fails with %s and adds no notice', async (answer, text) => {
    fake.answer('vault_store_secret', answer);
    const append = vi.fn();
    await expect(vaultStore('a', append)('home', 'v')).rejects.toThrow(text);
    expect(append).not.toHaveBeenCalled();
  });

  it('throws a rejection on with the command text', async () => {
    // The bridge rejects with the command's error value, a text.
    fake.fail('vault_store_secret', 'Not connected to a.');
    const failure = await vaultStore('a')('home', 'v').then(
      () => null,
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('Not connected to a.');
  });

  it('stamps the notice in seconds with a fraction', () => {
    expect(secretNotice('x', 1_700_000_000_250).ts).toBe(1_700_000_000.25);
  });
});
