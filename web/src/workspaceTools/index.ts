export { WorkspaceToolsFrame, BAND_TOOLS, coordinatorName, type BandTool, type WorkspaceToolsFrameProps } from './WorkspaceToolsFrame';
export { AgentComputer, type AgentComputerProps } from './AgentComputer';
export { PopOutTool, type PopOutToolKey, type PopOutToolProps } from './PopOutTool';
export { AppsTool, type OpenAppRequest } from './AppsTool';
export { TasksTool } from './TasksTool';
export { TerminalTool } from './TerminalTool';
export { FilesTool, fetchAgentFiles, listedFiles, type FileLink } from './FilesTool';
export { cleanAppCards, appCard, type AppCard } from './appsLogic';
export * from './geometry';
