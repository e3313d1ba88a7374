// One model offer under an agent's reply: loads the offer, shows its summary,
// accepts it or says "Not now", and follows it while it is carried out.
import { useCallback, useEffect, useRef, useState } from 'react';

import { invoke as bridgeInvoke, errorText, type Invoke } from '../bridge';
import { Button } from '../components/ui/button';
import { cn } from '../lib/cn';
import { affectsText, BLOCKED_TEXT, OFFER_POLL_MS, shouldPoll, shownRecord, validProposalId, type OfferRecord, type OfferRef } from './modelOffers';
import { parseAnswer } from './useAllowance';

export interface ModelOfferCardProps {
  proposalId: string;
  surface?: 'direct' | 'room';
  invoke?: Invoke;
}

const asRecord = (answer: unknown): OfferRecord | null => {
  const v = parseAnswer(answer);
  return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as OfferRecord) : null;
};

export function ModelOfferCard({ proposalId, surface = 'direct', invoke = bridgeInvoke }: ModelOfferCardProps) {
  const [fetched, setFetched] = useState<OfferRecord | null>(null);
  const [fetchFailed, setFetchFailed] = useState(false);
  const [decided, setDecided] = useState<OfferRecord | null>(null);
  const [inFlight, setInFlight] = useState<'accept' | 'dismiss' | null>(null);
  const [decisionError, setDecisionError] = useState('');
  const latest = useRef(0);
  const running = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const fetchOffer = useCallback(async () => {
    if (!validProposalId(proposalId)) return;
    const mine = ++latest.current;
    running.current = true;
    try {
      const answer = await invoke('model_proposal', { proposalId, surface });
      if (!mounted.current || latest.current !== mine) return;
      setFetched(asRecord(answer));
      setFetchFailed(false);
    } catch {
      if (!mounted.current || latest.current !== mine) return;
      setFetched(null);
      setFetchFailed(true);
    } finally {
      if (latest.current === mine) running.current = false;
    }
  }, [invoke, proposalId, surface]);

  useEffect(() => {
    setFetched(null);
    setFetchFailed(false);
    void fetchOffer();
  }, [fetchOffer]);

  const record = shownRecord(fetched, decided);
  const polling = shouldPoll(record);
  useEffect(() => {
    if (!polling) return;
    const timer = setInterval(() => {
      if (!running.current) void fetchOffer();
    }, OFFER_POLL_MS);
    return () => clearInterval(timer);
  }, [polling, fetchOffer]);

  const decide = async (decision: 'accept' | 'dismiss') => {
    setInFlight(decision);
    setDecisionError('');
    try {
      const answer = await invoke('decide_model_proposal', { proposalId, decision, surface });
      if (!mounted.current) return;
      const next = asRecord(answer);
      setDecided(next);
      // Accepted without a body: the offer as it now stands comes from a fetch.
      if (!next) void fetchOffer();
    } catch (error) {
      if (!mounted.current) return;
      setDecisionError(errorText(error));
      void fetchOffer();
    } finally {
      if (mounted.current) setInFlight(null);
    }
  };

  if (!record) {
    return (
      <section aria-label="Model" className="rounded-xl border border-border p-4 text-sm">
        <h4 className="font-medium">Model</h4>
        <p>{fetchFailed ? 'I couldn’t load this offer. It may be for a different workspace.' : 'Loading…'}</p>
      </section>
    );
  }

  const summary = record.summary ?? {};
  const facts = Array.isArray(summary.facts) ? summary.facts : [];
  const warnings = Array.isArray(summary.warnings) ? summary.warnings : [];
  const affects = affectsText(summary);
  const progress = record.status?.progress;
  const blocked = !record.actionable && record.state !== 'accepted' && record.blocked_reason ? BLOCKED_TEXT[record.blocked_reason] : undefined;
  const technical = record.technical && typeof record.technical === 'object' ? Object.entries(record.technical) : [];

  return (
    <section
      aria-label={summary.title ?? 'Model'}
      data-tone={record.state === 'accepted' ? 'success' : 'neutral'}
      className={cn('grid gap-2 rounded-xl border p-4 text-sm', record.state === 'accepted' ? 'border-success/40 bg-success/10' : 'border-border')}
    >
      <h4 className="font-medium">{summary.title}</h4>
      {facts.length > 0 && <p>{facts.join(' · ')}</p>}
      {affects && <p>{affects}</p>}
      {warnings.map((w, i) => (
        <p key={i} className="text-warning">
          {w}
        </p>
      ))}
      {record.status && (
        <>
          <p role="status" aria-live="polite">
            {record.status.text}
          </p>
          {typeof progress === 'number' && progress < 100 && (
            <div role="progressbar" aria-valuenow={progress} className="h-1.5 overflow-hidden rounded-full bg-muted">
              <div className="h-full bg-primary" style={{ width: `${Math.max(0, progress)}%` }} />
            </div>
          )}
        </>
      )}
      {record.state === 'executing' && <p>Working on it…</p>}
      {record.actionable === true && (
        <div className="flex gap-2">
          <Button size="sm" disabled={inFlight !== null} onClick={() => void decide('accept')}>
            {inFlight === 'accept' ? 'Working…' : summary.action_label}
          </Button>
          <Button size="sm" variant="ghost" disabled={inFlight !== null} onClick={() => void decide('dismiss')}>
            Not now
          </Button>
        </div>
      )}
      {blocked && <p>{blocked}</p>}
      {decisionError && (
        <p role="alert" className="text-destructive">
          {decisionError}
        </p>
      )}
      {technical.length > 0 && (
        <details>
          <summary className="cursor-pointer text-xs text-muted-foreground">Technical details</summary>
          <dl className="grid grid-cols-[auto_1fr] gap-x-3 text-xs">
            {technical.map(([k, v]) => (
              <div key={k} className="contents">
                <dt>{k}</dt>
                <dd>{typeof v === 'string' ? v : JSON.stringify(v)}</dd>
              </div>
            ))}
          </dl>
        </details>
      )}
    </section>
  );
}

/** The column of offer cards under an agent message. */
export function ModelOfferCards({ offers, invoke }: { offers: OfferRef[]; invoke?: Invoke }) {
  if (offers.length === 0) return null;
  return (
    <div className="grid gap-2">
      {offers.map((o) => (
        <ModelOfferCard key={o.proposal_id} proposalId={o.proposal_id} surface="direct" invoke={invoke} />
      ))}
    </div>
  );
}
