// One tool alone, for the agent's own desktop window.
import { useEffect, useState } from 'react';

import { invoke } from '../bridge';
import { AppsTool } from './AppsTool';
import { validSlug } from './appsLogic';
import { fetchAgentFiles, FilesTool, type FileLink } from './FilesTool';
import type { BandTool } from './WorkspaceToolsFrame';
import { coordinatorName } from './WorkspaceToolsFrame';
import { TasksTool } from './TasksTool';
import { TerminalTool } from './TerminalTool';
import { PaneWorkTool } from '../work/HostedWorkTool';

export function PopOutTool({ agentId, agentName, agentUrl, tool, app }: { agentId: string; agentName: string; agentUrl: string; tool: BandTool; app?: string }) {
  const [files, setFiles] = useState<FileLink[]>([]);
  const [notice, setNotice] = useState<string | null>(null);
  const [full, setFull] = useState(false);
  const [request] = useState(() => (app && validSlug(app) ? { agentId, slug: app, origin: 'chat' as const } : null));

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
      const saved = await invoke<{ bytes?: number } | null>('download_file', { agentId, uri: f.uri, name });
      if (saved) setNotice(`Saved ${name} (${saved.bytes ?? 0} bytes)`);
    } catch (e) {
      setNotice(`Download failed: ${typeof e === 'string' ? e : String(e)}`);
    }
  };

  return (
    <div className="h-full">
      {tool === 'files' && <FilesTool name={agentName} files={files} onDownload={(f) => void download(f)} />}
      {tool === 'apps' && <AppsTool agentId={agentId} visible openRequest={request} full={full} onEnterFull={() => setFull(true)} onLeaveFull={() => setFull(false)} />}
      {tool === 'terminal' && <TerminalTool agentId={agentId} />}
      {tool === 'scheduled' && <TasksTool agentName={coordinatorName(agentUrl, agentName)} visible />}
      {tool === 'work' && <PaneWorkTool agentUrl={agentUrl} displayName={agentName} />}
      {notice && (
        <div role="status" className="fixed bottom-4 left-1/2 -translate-x-1/2 rounded bg-popover px-3 py-1 text-sm shadow" onAnimationEnd={() => setNotice(null)}>
          {notice}
        </div>
      )}
    </div>
  );
}
