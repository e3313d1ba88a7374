export * from './model';
export { createJobList, mainJobList, useJobList, useJobEventReload, isJobEvent, setRoomOpener, openRoomInMain, type JobList, type JobListSnapshot } from './jobList';
export { WorkTool, type WorkToolProps } from './WorkTool';
export { StartMissionDialog, type StartMissionDialogProps } from './StartMissionDialog';
export { RoomWorkCard, roomJob, type RoomWorkCardProps } from './RoomWorkCard';
export { CharterDialog, type CharterDialogProps } from './CharterDialog';
export { ReportDialog, type ReportDialogProps, type ReportTarget } from './ReportDialog';
export * from './reports';
export { MainWorkTool, PaneWorkTool } from './HostedWorkTool';
