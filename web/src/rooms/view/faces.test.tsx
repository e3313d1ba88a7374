// A message's face is a picture of the very figure the roster's face draws
// for the same agent, with the same status mark.
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import type { MyAgent } from '../../model/account';
import { AgentFace as RosterFace } from '../../figures/AgentFace';
import { faceAgent, MessageFace } from './faces';

afterEach(cleanup);

const scout: MyAgent = { name: 'scout', displayName: 'Scout', url: 'https://agents.example/scout', online: true, lastSeen: null, version: null, lifecycle: null };

describe('the face beside a message', () => {
  it.each<[string, string, readonly MyAgent[]]>([
    ['a roster agent that is online', 'https://agents.example/scout/', [scout]],
    ['a roster agent found by its name', 'scout', [scout]],
    ['an agent the user does not have, drawn away', 'someone-else', [scout]],
  ])('%s looks as the roster draws it', (_, id, roster) => {
    const message = render(<MessageFace id={id} name="Scout" roster={roster} />).container;
    const drawn = render(<RosterFace agent={faceAgent(id, 'Scout', roster)} size={28} />).container;
    const figure = drawn.querySelector('.corvane-cast')!;
    const picture = message.querySelector<HTMLImageElement>('.corvane-cast img')!;
    const prefix = 'data:image/svg+xml;charset=utf-8,';
    expect(picture.getAttribute('src')!.startsWith(prefix)).toBe(true);
    // Read back as the document reads markup, so both are compared in one spelling.
    const pictured = document.createElement('span');
    pictured.innerHTML = decodeURIComponent(picture.getAttribute('src')!.slice(prefix.length));
    expect(pictured.innerHTML).toBe(figure.innerHTML);
    const shown = message.querySelector('.corvane-cast')!;
    expect([shown.getAttribute('title'), shown.getAttribute('data-mood')]).toEqual([figure.getAttribute('title'), figure.getAttribute('data-mood')]);
    expect(message.querySelector('[data-status]')!.getAttribute('data-status')).toBe(drawn.querySelector('[data-status]')!.getAttribute('data-status'));
  });

  it('gives the same figure the same address, so the engine draws it once', () => {
    const { container } = render(
      <>
        <MessageFace id="scout" name="Scout" roster={[]} />
        <MessageFace id="scout" name="Scout" roster={[]} />
      </>,
    );
    const [a, b] = [...container.querySelectorAll('img')];
    expect(a.src).toBe(b.src);
  });
});
