// The root's mount of "{name}'s computer" for the open conversation: reads the
// agent's files while the frame is open and saves a file the user picks.
import { useEffect, useState } from 'react';

import { invoke } from '../bridge';
import { fetchAgentFiles, type FileLink } from './FilesTool';
import { WorkspaceToolsFrame, type BandTool } from './WorkspaceToolsFrame';

export interface AgentComputerProps {
  agentId: string;
  agentName: string;
  agentUrl: string;
  tool: BandTool;
  onToolChange(tool: BandTool): void;
  onClose(): void;
  toast(text: string): void;
  openRoom?(roomId: string): void;
}

export function AgentComputer({ agentId, agentName, agentUrl, tool, onToolChange, onClose, toast, openRoom }: AgentComputerProps) {
  const [files, setFiles] = useState<FileLink[]>([]);

  useEffect(() => {
    let live = true;
    void fetchAgentFiles(agentId).then((got) => live && got && setFiles(got));
    return () => {
      live = false;
    };
  }, [agentId]);

  const download = async (f: FileLink) => {
    const name = f.name.split('/').pop() || f.name;
    try {
      const bytes = await invoke<number | null>('download_file', { agentId, uri: f.uri, name });
      // A cancelled save dialog answers null and says nothing.
      if (typeof bytes === 'number') toast(`Saved ${name} (${bytes} bytes)`);
    } catch (e) {
      toast(`Download failed: ${e instanceof Error ? e.message : String(e)}`);
    }
  };

  return (
    <WorkspaceToolsFrame
      key={agentId}
      agentId={agentId}
      agentName={agentName}
      agentUrl={agentUrl}
      tool={tool}
      onToolChange={onToolChange}
      onClose={onClose}
      files={files}
      onDownload={(f) => void download(f)}
      openRoom={openRoom}
    />
  );
}
