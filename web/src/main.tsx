// The page's entry: reporters first, so a failure during boot is reported,
// then viewport, language and platform marks, then the window's view.
import { createRoot } from 'react-dom/client';

import './appearance';
import './index.css';
import { initLanguage, loadLocaleOverrides } from './i18n';
import { startKeyboardInset } from './platform';
import { RoleView, markRole, roleFromFragment } from './roles';
import { installUiErrorReporting } from './signals';
import { windowLabel } from './bridge';
import { keepStrayDropsInPage } from './lib/strayDrops';
import { installWebRtc } from './webrtc/install';

installUiErrorReporting('client.ui.unhandled_error');
startKeyboardInset();
keepStrayDropsInPage();
void loadLocaleOverrides(initLanguage());

// Native code labels the window before the page runs: only a page inside
// the program has a label.
if (windowLabel() !== undefined && navigator.platform.includes('Mac') && (navigator.maxTouchPoints ?? 0) < 2) {
  document.documentElement.classList.add('macos-shell');
}

// The system's web engine may come without WebRTC; inside the program the
// native peer connections stand in for it, so the desktop viewer can join.
if (windowLabel() !== undefined) installWebRtc();

const role = roleFromFragment(window.location.hash);
markRole(role);
const root = document.getElementById('root');
if (root) createRoot(root).render(<RoleView role={role} />);
