// One tool alone, filling the agent's own desktop window.
import { useEffect, useState } from 'react';

import { errorText, invoke } from '../bridge';
import { AppsTool } from './AppsTool';
import { validSlug } from './appsLogic';
import { fetchAgentFiles, type FileLink } from '../conversations/agentFileLists';
import { FilesTool } from './FilesTool';
import { coordinatorName } from './tools';
import { TasksTool } from './TasksTool';
import { TerminalTool } from './TerminalTool';
import { PaneWorkTool } from '../work';

export type PopOutToolKey = 'files' | 'apps' | 'terminal' | 'scheduled' | 'work';

export interface PopOutToolProps {
  agentId: string;
  displayName: string;
  tool: PopOutToolKey;
  /** An app to open on Apps, or null. */
  app: string | null;
  /** Called once the app has been opened. */
  onAppConsumed?(): void;
}

export function PopOutTool({ agentId, displayName, tool, app, onAppConsumed }: PopOutToolProps) {
  const [files, setFiles] = useState<FileLink[]>([]);
  const [notice, setNotice] = useState<string | null>(null);
  const [full, setFull] = useState(false);
  const [request] = useState(() => (app && validSlug(app) ? { agentId, slug: app, origin: 'chat' as const } : null));
  // The agent's name as the tools panel takes it: from its id, else the name shown.
  const agentName = coordinatorName(agentId, displayName);

  useEffect(() => {
    if (tool !== 'files') return;
    let live = true;
    void fetchAgentFiles(agentId).then((got) => live && got && setFiles(got));
    return () => {
      live = false;
    };
  }, [agentId, tool]);

  const download = async (f: FileLink) => {
    const name = f.name.split('/').pop() || f.name;
    try {
      const bytes = await invoke('download_file', { agentId, uri: f.uri, name });
      // A cancelled save dialog answers null and says nothing.
      if (typeof bytes === 'number') setNotice(`Saved ${name} (${bytes} bytes)`);
    } catch (e) {
      setNotice(`Download failed: ${errorText(e)}`);
    }
  };

  return (
    <div className="h-full">
      {tool === 'files' && <FilesTool name={displayName} files={files} onDownload={(f) => void download(f)} />}
      {tool === 'apps' && (
        <AppsTool agentId={agentId} visible openRequest={request} onRequestConsumed={onAppConsumed} full={full} onEnterFull={() => setFull(true)} onLeaveFull={() => setFull(false)} />
      )}
      {tool === 'terminal' && <TerminalTool agentId={agentId} />}
      {tool === 'scheduled' && <TasksTool agentName={agentName} visible />}
      {tool === 'work' && <PaneWorkTool agentUrl={agentId} displayName={displayName} />}
      {notice && (
        <div role="status" className="fixed bottom-4 left-1/2 -translate-x-1/2 rounded bg-popover px-3 py-1 text-sm shadow" onAnimationEnd={() => setNotice(null)}>
          {notice}
        </div>
      )}
    </div>
  );
}
