import { StandaloneNotice } from './StandaloneNotice';

/** The desktop window of one agent. */
export default function DesktopWindow({ agentId }: { agentId: string }) {
  return (
    <StandaloneNotice kind="Agent desktop" title={agentId || 'Agent'}>
      Desktop viewing isn’t available in this version of Corvane. Close this window to return to the conversation.
    </StandaloneNotice>
  );
}
