// The root's mount of "{name}'s computer" for the open conversation: reads the
// agent's files while the frame is open, saves a file the user picks, and
// carries out the frame's pause and questions on the conversation.
import { useEffect, useMemo } from 'react';

import { invoke, errorText } from '../bridge';
import type { ConversationRecord } from '../model/conversation';
import { useSnapshot } from '../lib/snapshotStore';
import { agentFileLists, refreshAgentFiles, type FileLink } from '../conversations/agentFileLists';
import type { FrameSetup } from './FrameChrome';
import { askedNotice, currentTurn, type Availability, type PageLayout } from './frameLayout';
import { listedFiles } from './FilesTool';
import type { BandTool } from './tools';
import { WorkspaceToolsFrame, type WorkspaceToolsFrameProps } from './WorkspaceToolsFrame';

export interface AgentComputerProps {
  agentId: string;
  agentName: string;
  agentUrl: string;
  tool: BandTool;
  onToolChange(tool: BandTool): void;
  onClose(): void;
  toast(text: string): void;
  openRoom?(roomId: string): void;
  /** The open conversation, and the root's handlers for it: pausing the turn and sending a held message. */
  record?: ConversationRecord;
  turn?: TurnHandlers | null;
  status?: Availability | null;
  phone?: boolean;
  pageLayout?: PageLayout | null;
  /** The conversation's connection setup while one runs. */
  setup?: FrameSetup | null;
  onJumpOut?: WorkspaceToolsFrameProps['onJumpOut'];
  onDock?: WorkspaceToolsFrameProps['onDock'];
  onCover?: WorkspaceToolsFrameProps['onCover'];
  openRequest?: WorkspaceToolsFrameProps['openRequest'];
  driving?: boolean;
  onTakeOver?: WorkspaceToolsFrameProps['onTakeOver'];
  onGiveBack?: WorkspaceToolsFrameProps['onGiveBack'];
  onPoint?: WorkspaceToolsFrameProps['onPoint'];
}

/** What the computer may do to the conversation's turn; the conversation mount makes them. */
export interface TurnHandlers {
  stop(): void;
  stopMirror(): void;
  /** Sends a message the way the composer does, held while a turn runs. */
  send(message: string): void;
}

export function AgentComputer({ agentId, agentName, agentUrl, tool, onToolChange, onClose, toast, openRoom, record, turn: handlers, ...rest }: AgentComputerProps) {
  // The agent's own list is read again whenever Files comes into view: on
  // opening on Files, on switching to it, and for another agent.
  const onFiles = tool === 'files';
  useEffect(() => {
    if (onFiles) void refreshAgentFiles(agentId);
  }, [agentId, onFiles]);
  const own = useSnapshot(agentFileLists).get(agentId);
  const messages = record?.messages;
  const tail = record?.historyTail;
  const liveFiles = record?.live.files;
  // The agent's list, then what the conversation's messages and live turn shared.
  const files = useMemo(
    () =>
      listedFiles(
        own ?? [],
        [...(messages ?? []), ...(tail ?? [])].flatMap((m) => (m.files ?? []) as FileLink[]),
        (liveFiles ?? []) as FileLink[],
      ),
    [own, messages, tail, liveFiles],
  );

  const download = async (f: FileLink) => {
    const name = f.name.split('/').pop() || f.name;
    try {
      const bytes = await invoke('download_file', { agentId, uri: f.uri, name });
      // A cancelled save dialog answers null and says nothing.
      if (typeof bytes === 'number') toast(`Saved ${name} (${bytes} bytes)`);
    } catch (e) {
      toast(`Download failed: ${errorText(e)}`);
    }
  };

  const turn = currentTurn(record);
  // A setup running here takes the pause itself; the callbacks check for it.
  const pause = handlers ? () => (turn.mirrored ? handlers.stopMirror() : handlers.stop()) : undefined;
  const ask = handlers
    ? (message: string) => {
        handlers.send(message);
        toast(askedNotice(agentName));
      }
    : undefined;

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
      steps={turn.steps}
      working={turn.working}
      stopping={turn.stopping}
      onPause={pause}
      onAsk={ask}
      {...rest}
    />
  );
}
