import { useId } from 'react';

import { Button } from '../../../components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../components/ui/dialog';
import { Spinner } from '../../../components/ui/spinner';
import { PLATFORMS, ROLES, SAMPLE_DIAL_IN, SAMPLE_LINKS, canAttach, needsDialIn, needsLink, providerEnabled, roleAllowed, speaksInMeeting } from './meetings';
import { RENAME_MAX, agentMembers } from './room';
import type { RoomControls } from './types';
import { FailureText } from '../../../components/FailureNote';

const FIELD = 'h-9 w-full rounded-md border border-input bg-background px-2 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50';

function Field({ id, label, children, help }: { id: string; label: string; children: React.ReactNode; help?: React.ReactNode }) {
  return (
    <div className="grid gap-1">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      {children}
      {help && <p className="text-xs text-muted-foreground">{help}</p>}
    </div>
  );
}

/** "Attach a conference to this Room": platform, agent role, addresses and label. */
export function MeetingForm({ controls }: { controls: RoomControls }) {
  const ids = useId();
  const f = controls.meetingForm;
  const caps = controls.capabilities;
  const agents = agentMembers(controls.host.room);
  const enabled = providerEnabled(caps, f.provider);
  const set = controls.setMeetingForm;
  return (
    <Dialog open={controls.meetingFormOpen} onOpenChange={(open) => !open && controls.closeMeetingForm()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Attach a conference to this Room</DialogTitle>
          <DialogDescription>
            Attendees will appear as conversational participants in this session. They do not become Room members and cannot read Room history, files, or memories.
          </DialogDescription>
        </DialogHeader>
        <form
          className="grid gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            void controls.attachMeeting();
          }}
        >
          {needsLink(f) && (
            <Field id={`${ids}-link`} label="Meeting link">
              <input
                id={`${ids}-link`}
                className={FIELD}
                autoFocus
                value={f.link}
                placeholder={SAMPLE_LINKS[f.provider] ?? SAMPLE_LINKS.browser}
                onChange={(e) => set({ link: e.target.value })}
              />
            </Field>
          )}
          {needsDialIn(f) && (
            <Field
              id={`${ids}-dial`}
              label="Conference dial-in"
              help={
                <>
                  Include pauses and the meeting ID or passcode in <code>postd</code>. Corvane announces that the Agent is present before joining the conversation.
                </>
              }
            >
              <input id={`${ids}-dial`} className={FIELD} value={f.dialIn} placeholder={SAMPLE_DIAL_IN} onChange={(e) => set({ dialIn: e.target.value })} />
            </Field>
          )}
          <Field id={`${ids}-label`} label="Label (optional)">
            <input id={`${ids}-label`} className={FIELD} maxLength={RENAME_MAX} value={f.label} placeholder="Weekly product review" onChange={(e) => set({ label: e.target.value })} />
          </Field>
          <Field id={`${ids}-platform`} label="Platform">
            <select id={`${ids}-platform`} className={FIELD} value={f.provider} onChange={(e) => set({ provider: e.target.value })}>
              {PLATFORMS.map((p) => {
                const on = providerEnabled(caps, p.key);
                return (
                  <option key={p.key} value={p.key} disabled={!on}>
                    {on ? p.label : `${p.label} — unavailable`}
                  </option>
                );
              })}
            </select>
          </Field>
          <Field id={`${ids}-role`} label="Agent role">
            <select id={`${ids}-role`} className={FIELD} value={f.role} onChange={(e) => set({ role: e.target.value })}>
              {ROLES.map((r) => (
                <option key={r.key} value={r.key} disabled={!roleAllowed(caps, f.provider, r.key)}>
                  {r.label}
                </option>
              ))}
            </select>
          </Field>
          {speaksInMeeting(f.role) && (
            <Field id={`${ids}-agent`} label="Designated speaking Agent">
              <select id={`${ids}-agent`} className={FIELD} value={f.agentId} onChange={(e) => set({ agentId: e.target.value })}>
                {f.agentId === '' && <option value="" disabled hidden />}
                {agents.map((a) => (
                  <option key={a.id} value={a.id}>
                    {a.display}
                  </option>
                ))}
              </select>
            </Field>
          )}
          <p className="text-xs text-muted-foreground">
            Verbatim transcript is the default. Raw audio is not stored. Capture remains blocked until organizer consent is confirmed, and every attendee keeps an external-session identity
            unless someone explicitly links them to a Room member.
          </p>
          {!enabled && <p className="text-sm text-warning">This platform has no enabled, qualified worker adapter in the current Customer Cell.</p>}
          {controls.meetingError !== null && <FailureText role="alert" className="text-sm text-destructive" text={controls.meetingError} />}
          <DialogFooter>
            <Button variant="ghost" onClick={controls.closeMeetingForm}>
              Cancel
            </Button>
            <Button type="submit" disabled={!canAttach(f, caps, controls.meetingBusy)}>
              {controls.meetingBusy && <Spinner size={16} className="text-current" />}
              Attach meeting
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
