import { Button } from '../../../components/ui/button';
import { needsConsent, sessionName, sessionNotes, sessionStateLabel } from './meetings';
import { str } from './read';
import type { RoomControls } from './types';

/** The meetings attached to the room while one is active, with their live captions. */
export function MeetingStrip({ controls }: { controls: RoomControls }) {
  const { activeSessions, host } = controls;
  if (activeSessions.length === 0) return null;
  const captions = host.captions;
  return (
    <section aria-label="Meeting" className="mx-4 my-2 grid gap-2 rounded-xl border border-border bg-card px-3 py-2 text-sm">
      {activeSessions.map((s, i) => {
        const state = str(s.state);
        const id = str(s.id);
        const speaker = str(s.designated_agent_id);
        return (
          <div key={id || i} className="flex flex-wrap items-center gap-x-3 gap-y-1">
            <span className="inline-flex items-center gap-1.5 font-medium">
              {state === 'live' && <span data-testid="live-mark" aria-hidden className="size-2 animate-pulse rounded-full bg-destructive" />}
              {sessionStateLabel(state)}
            </span>
            <span>{sessionName(s)}</span>
            <span className="text-xs text-muted-foreground">{sessionNotes(s)}</span>
            {speaker !== '' && <span className="text-xs text-muted-foreground">{`${speaker} is speaking for you`}</span>}
            <span className="ml-auto flex items-center gap-1">
              {i === 0 && captions.length > 0 && (
                <Button size="sm" variant="ghost" onClick={controls.toggleCaptions}>
                  {controls.captionsShown ? 'Hide live transcript' : 'Show live transcript'}
                </Button>
              )}
              {needsConsent(s) && (
                <Button
                  size="sm"
                  variant="outline"
                  title="Confirm that the organizer approved transcription"
                  disabled={controls.meetingBusy}
                  onClick={() => void controls.confirmConsent(id)}
                >
                  Confirm consent
                </Button>
              )}
              <Button size="sm" variant="ghost" disabled={controls.meetingBusy || state === 'ending'} onClick={() => void controls.leaveSession(id)}>
                Leave
              </Button>
            </span>
          </div>
        );
      })}
      {controls.captionsShown && captions.length > 0 && (
        <ul aria-label="Live transcript" className="grid gap-0.5 border-t border-border pt-2">
          {captions.map((c) => (
            <li key={`${c.sessionId}:${c.participantId}`}>
              <span className="font-medium">{c.display}</span> <span>{c.text}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
