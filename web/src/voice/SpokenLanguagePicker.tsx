// The "Speaking" selector of the voice panels: which language the user
// speaks, saved to the voice service and shown at once.
import { useEffect, useState } from 'react';

import { useSnapshot } from '../lib/snapshotStore';
import { ensureSpokenLanguage, pageLanguage, preferenceOf, primarySubtag, spokenLanguageState } from './spokenLanguage';
import type { VoiceTransport } from './transport';

const SAVE_TIMEOUT_MS = 10_000;

function displayName(tag: string, page: string): string {
  try {
    return new Intl.DisplayNames([page], { type: 'language' }).of(tag) ?? tag;
  } catch {
    return tag;
  }
}

export interface PickerOption {
  value: string;
  label: string;
}

/** The options in their order: the page language, Automatic, the current preference, then the rest by name. */
export function pickerOptions(languages: readonly string[], preference: string | null, page: string): PickerOption[] {
  const primary = primarySubtag(page);
  const pageListed = languages.includes(primary);
  const out: PickerOption[] = [];
  if (pageListed) out.push({ value: '', label: displayName(primary, page) });
  out.push({ value: pageListed ? 'auto' : '', label: 'Automatic' });
  const taken = new Set([pageListed ? primary : '']);
  if (preference && preference !== 'auto' && !taken.has(preference)) {
    out.push({ value: preference, label: displayName(preference, page) });
    taken.add(preference);
  }
  const collator = new Intl.Collator(page);
  const rest = languages.filter((l) => !taken.has(l)).map((l) => ({ value: l, label: displayName(l, page) }));
  rest.sort((a, b) => collator.compare(a.label, b.label));
  return [...out, ...rest];
}

/** The option that shows a preference. */
function selectedValue(preference: string | null, languages: readonly string[], page: string): string {
  const pageListed = languages.includes(primarySubtag(page));
  if (preference === 'auto') return pageListed ? 'auto' : '';
  if (preference === null || preference === primarySubtag(page)) return '';
  return preference;
}

export function SpokenLanguagePicker({ transport }: { transport: VoiceTransport }) {
  const state = useSnapshot(spokenLanguageState);
  const [saving, setSaving] = useState(false);
  const save = transport.saveSpokenLanguage?.bind(transport);

  useEffect(() => {
    void ensureSpokenLanguage(transport);
  }, [transport]);

  if (!state.supported || !save) return null;
  const page = pageLanguage();
  const options = pickerOptions(state.languages, state.preference, page);

  const choose = async (value: string) => {
    const previous = spokenLanguageState.get().preference;
    const next = value === '' || value === primarySubtag(page) ? null : value;
    spokenLanguageState.set({ ...spokenLanguageState.get(), preference: next });
    setSaving(true);
    try {
      const reply = await save(next, AbortSignal.timeout(SAVE_TIMEOUT_MS));
      spokenLanguageState.set({ ...spokenLanguageState.get(), preference: preferenceOf(reply.language) });
    } catch {
      spokenLanguageState.set({ ...spokenLanguageState.get(), preference: previous });
    } finally {
      setSaving(false);
    }
  };

  return (
    <label className="voice-language">
      <span>Speaking</span>
      <select aria-label="Language you are speaking" disabled={saving} value={selectedValue(state.preference, state.languages, page)} onChange={(e) => void choose(e.target.value)}>
        {options.map((o) => (
          <option key={`${o.value}:${o.label}`} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}
