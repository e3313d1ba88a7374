// The tool bodies of the frame. All stay mounted while the frame is open so a
// terminal keeps its session and an open app its page; only the current one
// shows.
import type { DesktopSource } from '../desktop/LiveKitDesktopView';
import { AppsTool, type OpenAppRequest } from './AppsTool';
import type { PointReference } from './driving';
import type { TouchLayout } from './touchStage';
import { AskAboutApp } from './AskAboutApp';
import { panelId, tabId } from './FrameChrome';
import type { FileLink } from '../conversations/agentFileLists';
import { FilesTool } from './FilesTool';
import { ScreenTool } from './ScreenTool';
import { TasksTool } from './TasksTool';
import { TerminalTool } from './TerminalTool';
import type { BandTool } from './tools';
import { MainWorkTool } from '../work';

export interface ToolSurfaceProps {
  tools: readonly { key: BandTool; label: string }[];
  tool: BandTool;
  /** Tab panels under a tab list (phones); labelled regions elsewhere. */
  tabPanels: boolean;
  agentId: string;
  agentName: string;
  coordName: string;
  files: readonly FileLink[];
  onDownload(file: FileLink): void;
  openRequest?: OpenAppRequest | null;
  onRequestConsumed?(): void;
  appListVersion?: number;
  appFull: boolean;
  setAppFull(full: boolean): void;
  openApp: string | null;
  onAppShown(slug: string | null): void;
  onAsk?: (words: string, slug: string) => void;
  openRoom?(roomId: string): void;
  /** What Screen shows, for the frame to follow. */
  onSourceChange?(source: DesktopSource): void;
  onVideoSize?(width: number, height: number): void;
  /** Driving the agent's screen: the host's state and hand-over. */
  driving: boolean;
  onTakeOver?(): void;
  onGiveBack?(): void;
  onPoint?(note: string, spot: PointReference): void;
  /** The touch layout Screen is shown in, or null for the desktop's. */
  touchLayout: TouchLayout | null;
}

export function ToolSurface(p: ToolSurfaceProps) {
  const body = (key: BandTool) => {
    switch (key) {
      case 'files':
        return <FilesTool name={p.agentName} files={p.files} onDownload={p.onDownload} />;
      case 'apps':
        return (
          <div className="flex h-full min-h-0 flex-col">
            <div className="min-h-0 flex-1">
              <AppsTool
                agentId={p.agentId}
                visible={p.tool === 'apps'}
                openRequest={p.openRequest}
                onRequestConsumed={p.onRequestConsumed}
                listVersion={p.appListVersion}
                full={p.appFull}
                onEnterFull={() => p.setAppFull(true)}
                onLeaveFull={() => p.setAppFull(false)}
                onAppShown={p.onAppShown}
              />
            </div>
            {p.openApp && p.onAsk && <AskAboutApp name={p.agentName} onAsk={(words) => p.onAsk!(words, p.openApp!)} />}
          </div>
        );
      case 'terminal':
        return <TerminalTool agentId={p.agentId} />;
      case 'scheduled':
        return <TasksTool agentName={p.coordName} visible={p.tool === 'scheduled'} />;
      case 'desktop':
        return (
          <ScreenTool
            agentId={p.agentId}
            agentName={p.agentName}
            visible={p.tool === 'desktop'}
            onSourceChange={p.onSourceChange}
            onVideoSize={p.onVideoSize}
            driving={p.driving}
            onTakeOver={p.onTakeOver}
            onGiveBack={p.onGiveBack}
            onPoint={p.onPoint}
            touchLayout={p.touchLayout}
          />
        );
      case 'work':
        return <MainWorkTool agentName={p.coordName} displayName={p.agentName} visible={p.tool === 'work'} openRoom={p.openRoom} />;
    }
  };
  return (
    <div className="relative min-h-0 flex-1">
      {p.tools.map((t) => (
        <div
          key={t.key}
          id={panelId(t.key)}
          hidden={p.tool !== t.key}
          className="h-full"
          {...(p.tabPanels ? { role: 'tabpanel', 'aria-labelledby': tabId(t.key) } : { role: 'region', 'aria-label': t.label })}
        >
          {body(t.key)}
        </div>
      ))}
    </div>
  );
}
