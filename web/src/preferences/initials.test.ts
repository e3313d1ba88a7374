import { expect, it } from 'vitest';
import { initialsOf } from './initials';

it.each([
  ['ada.lovelace@example.com', 'AL'],
  ['ada@example.com', 'A'],
  ['jean-luc_picard.x@example.com', 'JL'],
  ['élodie..martin@example.fr', 'ÉM'],
  ['42ops@example.com', '4'],
  ['...@example.com', '·'],
  ['', '·'],
  [null, '·'],
  ['no-at-sign', 'NA'],
])('%s → %s', (email, expected) => {
  expect(initialsOf(email)).toBe(expected);
});
