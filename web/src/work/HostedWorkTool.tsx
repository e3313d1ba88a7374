// The Work tool as its two hosts give it: the main window's tools frame reads
// the main window's job list; a desktop window's pane keeps a list of its own
// and asks the main window to open rooms.
import { useState } from 'react';

import { emitTo } from '../bridge';
import { createJobList, mainJobList, openRoomInMain, useJobList } from './jobList';
import { agentNameFromId } from './model';
import { WorkTool } from './WorkTool';

export function MainWorkTool({ agentName, displayName, visible, openRoom = openRoomInMain }: { agentName: string; displayName: string; visible: boolean; openRoom?(roomId: string): void }) {
  const { jobs, error } = useJobList(mainJobList);
  return <WorkTool agentName={agentName} displayName={displayName} jobs={jobs} loadError={error} visible={visible} reload={() => void mainJobList.reload()} openRoom={openRoom} />;
}

export function PaneWorkTool({ agentUrl, displayName }: { agentUrl: string; displayName: string }) {
  const [list] = useState(() => createJobList());
  const { jobs, error } = useJobList(list);
  return (
    <WorkTool
      agentName={agentNameFromId(agentUrl) ?? displayName}
      displayName={displayName}
      jobs={jobs}
      loadError={error}
      visible
      reload={() => void list.reload()}
      openRoom={(roomId) => void emitTo('main', 'desktop-open-room', roomId).catch(() => undefined)}
    />
  );
}
