import { describe, expect, it } from 'vitest';

import {
  goalText,
  initials,
  modeSentence,
  nowLine,
  participantActivity,
  participantPositions,
  progressLabel,
  pruneSelection,
  recentMessages,
  speakerFlow,
  type Scene,
  type Selection,
} from './field';

const people = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `p${i}`, kind: 'agent', display: `P${i}` }));

describe('participant positions', () => {
  it.each([
    ['one participant stands at the top', 1, [{ x: 50, y: 19 }]],
    [
      'four stand at the four points of the ellipse',
      4,
      [
        { x: 50, y: 19 },
        { x: 87, y: 53 },
        { x: 50, y: 87 },
        { x: 13, y: 53 },
      ],
    ],
  ])('%s', (_, n, expected) => {
    expect(participantPositions({ participants: people(n) })).toEqual(expected);
  });

  it('a one-to-one scene puts the two sides left and right and anyone else below', () => {
    expect(participantPositions({ conversation_kind: 'one_to_one', participants: people(3) })).toEqual([
      { x: 22, y: 55 },
      { x: 78, y: 55 },
      { x: 50, y: 78 },
    ]);
  });
});

describe('goal progress label', () => {
  it.each([
    [{ progress: 0.5 }, '50%'],
    [{ progress: 0 }, '0%'],
    [{ progress: 0.336 }, '34%'],
    [{ progress: 0.5, progress_label: 'Halfway there' }, 'Halfway there'],
    [{ progress: 0.5, progress_label: '  ' }, '50%'],
    [{}, null],
    [{ progress_label: 'Halfway there' }, null],
    [{ progress: '0.5' }, null],
  ])('%j gives %j', (objective, label) => {
    expect(progressLabel({ objective })).toBe(label);
  });
});

describe('participant activity', () => {
  const speaker = { id: 'a', kind: 'agent', state: 'speaking', activity: 'own activity', status_label: 'Busy' };
  const quiet = { id: 'b', kind: 'agent', state: 'idle', status_label: 'Waiting', status_reason: 'Needs input' };
  const base: Scene = {
    participants: [speaker, quiet],
    active_turns: [
      { speaker_id: 'x', status: 'first turn' },
      { speaker_id: 'y', voice: '', status: 'latest turn', text: 'draft text' },
    ],
    progress: [
      { actor_id: 'b', summary: 'old step', state_summary: 'old state' },
      { actor_id: 'b', summary: '', state_summary: '', next_action: 'Ask the user' },
    ],
  };

  it('a speaking participant without its own turn takes the latest turn of the scene', () => {
    expect(participantActivity(base, speaker)).toEqual({ summary: 'latest turn', detail: 'draft text' });
  });

  it('its own turn wins over the latest one', () => {
    const scene = { ...base, active_turns: [{ speaker_id: 'a', progress: { summary: 'own progress' } }, ...(base.active_turns as object[])] };
    expect(participantActivity(scene, speaker).summary).toBe('own progress');
  });

  it('a speaking participant with no turn at all falls back to its own fields', () => {
    const scene = { ...base, active_turns: [] };
    expect(participantActivity(scene, speaker)).toEqual({ summary: 'own activity', detail: '' });
  });

  it('a quiet participant never borrows another turn; its latest progress entry counts', () => {
    expect(participantActivity(base, quiet)).toEqual({ summary: 'Waiting', detail: 'Ask the user' });
  });
});

describe('goal text', () => {
  const messages = [
    { role: 'user', text: 'Plan the trip' },
    { role: 'agent', text: 'Sure' },
    { role: 'user', text: '  ' },
  ];
  it.each([
    ['one-to-one: the user’s latest non-blank message', { conversation_kind: 'one_to_one', objective: { title: 'Scene title' } }, messages, 'Plan the trip'],
    ['one-to-one without a user message: the objective', { conversation_kind: 'one_to_one', objective: { title: 'Scene title' } }, [{ role: 'agent', text: 'Hi' }], 'Scene title'],
    ['a room always shows the objective', { objective: { title: 'Ship it' } }, messages, 'Ship it'],
  ])('%s', (_, scene, msgs, goal) => {
    expect(goalText(scene, msgs)).toBe(goal);
  });
});

describe('mode sentence and now line', () => {
  const speaking = [{ id: 'a', kind: 'agent', display: 'Ada', state: 'speaking' }];
  it.each([
    [{ presentation: { mode: 'debate' } }, 'Testing ideas together'],
    [{ presentation: { mode: 'converge' } }, 'Bringing the room together'],
    [{ presentation: { mode: 'unknown' } }, 'Following the conversation'],
    [{ conversation_kind: 'one_to_one', presentation: { mode: 'explore' } }, 'Ready for your next turn'],
    [{ conversation_kind: 'one_to_one', presentation: { mode: 'explore' }, participants: speaking }, 'Exploring possible paths'],
    [{ conversation_kind: 'one_to_one', presentation: { mode: 'converge' }, participants: speaking }, 'Bringing the answer together'],
  ])('%j → %s', (scene, sentence) => {
    expect(modeSentence(scene)).toBe(sentence);
  });

  it.each([
    [{ participants: speaking, active_turns: [{ speaker_id: 'a', voice: 'drafting the plan' }] }, 'Ada is drafting the plan'],
    [{ participants: speaking }, 'Ada is responding'],
    [{ conversation_kind: 'one_to_one', conversation: { floor: { summary: 'ignored' } } }, 'Ready for your next message'],
    [{ conversation: { floor: { summary: 'Bea has the floor' } } }, 'Bea has the floor'],
    [{}, 'The room is open'],
  ])('%j → %s', (scene, line) => {
    expect(nowLine(scene)).toBe(line);
  });
});

describe('recent messages', () => {
  it('a room shows its last four', () => {
    const recent_messages = Array.from({ length: 6 }, (_, i) => ({ message_id: `m${i}`, speaker_id: 'a', speaker_display: 'Ada', text: `t${i}`, created_at: i }));
    expect(recentMessages({ conversation: { recent_messages } }).map((m) => m.message_id)).toEqual(['m2', 'm3', 'm4', 'm5']);
  });

  it('a one-to-one scene voices the conversation’s last four non-blank messages', () => {
    const scene = {
      conversation_kind: 'one_to_one',
      participants: [
        { id: 'ag', kind: 'agent', display: 'Ada' },
        { id: 'me', kind: 'human', display: '' },
      ],
      conversation: { recent_messages: [{ message_id: 'scene-own' }] },
    };
    const messages = [
      { role: 'user', text: 'dropped', ts: 1 },
      { id: 'u1', role: 'user', text: 'first', ts: 2 },
      { role: 'agent', text: '   ', ts: 3 },
      { role: 'agent', text: 'second', ts: 4 },
      { role: 'user', text: 'third' },
      { id: '', role: 'agent', text: 'fourth', ts: 6 },
    ];
    expect(recentMessages(scene, messages)).toEqual([
      { message_id: 'local:id:u1', speaker_id: 'me', speaker_display: 'You', speaker_kind: 'human', text: 'first', created_at: 2 },
      { message_id: 'local:agent:4', speaker_id: 'ag', speaker_display: 'Ada', speaker_kind: 'agent', text: 'second', created_at: 4 },
      { message_id: 'local:index:4', speaker_id: 'me', speaker_display: 'You', speaker_kind: 'human', text: 'third', created_at: 0 },
      { message_id: 'local:agent:6', speaker_id: 'ag', speaker_display: 'Ada', speaker_kind: 'agent', text: 'fourth', created_at: 6 },
    ]);
  });

  it('without an agent participant the agent side is called “Agent”', () => {
    expect(recentMessages({ conversation_kind: 'one_to_one' }, [{ role: 'agent', text: 'hi' }])[0]).toMatchObject({ speaker_display: 'Agent', speaker_id: '' });
  });
});

describe('speaker flow', () => {
  it('keeps the last six hand-overs between participants and marks the latest', () => {
    const scene: Scene = {
      participants: people(2),
      conversation: {
        speaker_flow: [
          ...Array.from({ length: 6 }, (_, i) => ({ from_id: 'p0', to_id: 'p1', message_id: `m${i}` })),
          { from_id: 'p1', to_id: 'p0', message_id: 'back' },
          { from_id: 'p1', to_id: 'gone', message_id: 'stranger' },
        ],
      },
    };
    const lines = speakerFlow(scene, participantPositions(scene));
    expect(lines).toHaveLength(6);
    expect(lines.map((l) => l.last)).toEqual([false, false, false, false, false, true]);
    expect(lines[5]).toMatchObject({ from: { x: 50, y: 87 }, to: { x: 50, y: 19 } });
  });
});

it.each([
  ['ada lovelace', 'AL'],
  ['  grace  ', 'G'],
  ['Jean Luc Picard', 'JL'],
  ['élodie durand', 'ÉD'],
  ['', ''],
])('initials of %j are %j', (name, expected) => {
  expect(initials(name)).toBe(expected);
});

describe('selection pruning', () => {
  const scene: Scene = {
    participants: people(1),
    workstreams: [{ id: 'w1' }],
    conversation: { recent_messages: [{ message_id: 'm1' }] },
    attention: { required: true, subject_id: 'ob1' },
  };
  it.each<[Selection, Scene, boolean]>([
    [{ kind: 'participant', id: 'p0' }, scene, true],
    [{ kind: 'participant', id: 'p0' }, { ...scene, participants: [] }, false],
    [{ kind: 'workstream', id: 'w1' }, { ...scene, workstreams: [] }, false],
    [{ kind: 'message', id: 'm1' }, { ...scene, conversation: {} }, false],
    [{ kind: 'attention', id: 'ob1' }, scene, true],
    [{ kind: 'attention', id: 'ob1' }, { ...scene, attention: { required: false, subject_id: 'ob1' } }, false],
    [{ kind: 'attention', id: 'ob1' }, { ...scene, attention: { required: true, subject_id: 'ob2' } }, false],
    [{ kind: 'attention', id: '' }, { ...scene, attention: undefined }, false],
  ])('%j is kept: %s', (selection, next, kept) => {
    expect(pruneSelection(selection, next)).toBe(kept ? selection : null);
  });
});
