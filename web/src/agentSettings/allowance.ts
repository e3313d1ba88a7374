// How much of today's model allowance an agent and its workspace have used,
// and which notice that earns. Amounts are credits; 100 credits are a dollar.
import { formatDate, formatNumber, t } from '../i18n';

export type NoticeKind = 'workspace-blocked' | 'agent-blocked' | 'workspace-warning' | 'agent-warning';

export interface AllowanceNoticeInfo {
  kind: NoticeKind;
  resettable: boolean;
  /** The side the notice speaks of. */
  used: number;
  limit: number;
  ratio: number;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const first = (...values: unknown[]): unknown => values.find((v) => v !== undefined && v !== null);
const num = (v: unknown): number => (typeof v === 'number' ? v : v === undefined || v === null ? 0 : Number.NaN);

interface Side {
  used: number;
  limit: number;
  counts: boolean;
  blocked: boolean;
  ratio: number;
}

function side(used: number, limit: number, blockedFlag: unknown): Side {
  const counts = Number.isFinite(used) && Number.isFinite(limit) && limit > 0;
  return {
    used,
    limit,
    counts,
    blocked: counts && (blockedFlag === true || used >= limit),
    ratio: counts ? used / limit : 0,
  };
}

export function sides(record: unknown): { agent: Side; workspace: Side } {
  const r = isObj(record) ? record : {};
  const w = isObj(r.workspace) ? r.workspace : {};
  return {
    agent: side(num(first(r.effective_used, r.used_credits, r.used)), num(first(r.limit_credits, r.limit)), r.blocked),
    workspace: side(num(first(w.used_credits)), num(first(w.limit_credits)), w.blocked),
  };
}

/** The notice, decided in a fixed order: blocked before warned, the workspace first. */
export function allowanceNotice(record: unknown): AllowanceNoticeInfo | null {
  if (!isObj(record)) return null;
  const { agent, workspace } = sides(record);
  const of = (kind: NoticeKind, s: Side, resettable: boolean): AllowanceNoticeInfo => ({
    kind,
    resettable,
    used: s.used,
    limit: s.limit,
    ratio: s.ratio,
  });
  if (workspace.blocked) return of('workspace-blocked', workspace, false);
  if (agent.blocked) return of('agent-blocked', agent, true);
  if (workspace.ratio >= 0.8 && workspace.ratio >= agent.ratio) return of('workspace-warning', workspace, false);
  if (agent.ratio >= 0.8) return of('agent-warning', agent, true);
  return null;
}

/** Every minute once either side is half used, else every five. */
export function pollPeriod(record: unknown): number {
  const { agent, workspace } = sides(record);
  return Math.max(agent.ratio, workspace.ratio) >= 0.5 ? 60_000 : 300_000;
}

export const dollars = (credits: number) => formatNumber(credits / 100, { style: 'currency', currency: 'USD' });

export function nextMidnightUtc(now = Date.now()): Date {
  const d = new Date(now);
  return new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate() + 1));
}

export const resetTime = (now = Date.now()) => formatDate(nextMidnightUtc(now), { hour: 'numeric', minute: '2-digit' });

export function noticeText(notice: AllowanceNoticeInfo, name: string, now = Date.now()): string {
  const values = {
    name,
    used: dollars(notice.used),
    limit: dollars(notice.limit),
    percent: formatNumber(Math.min(notice.ratio, 1), { style: 'percent' }),
    time: resetTime(now),
  };
  switch (notice.kind) {
    case 'workspace-blocked':
      return t('allowance.workspaceBlocked', values);
    case 'agent-blocked':
      return t('allowance.agentBlocked', values);
    case 'workspace-warning':
      return t('allowance.workspaceWarning', values);
    case 'agent-warning':
      return t('allowance.agentWarning', values);
  }
}
