import { StandaloneNotice } from './StandaloneNotice';

/** The remote desktop of one host. */
export default function HostDesktopWindow({ hostId }: { hostId: string }) {
  return (
    <StandaloneNotice kind="Host desktop" title={hostId || 'Host'}>
      Remote desktops aren’t available in this version of Corvane. Close this window to return to your workspace.
    </StandaloneNotice>
  );
}
