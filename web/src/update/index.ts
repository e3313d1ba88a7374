export { DOWNLOAD_PAGE_URL } from './settings';
export { UpdateMenuItems } from './UpdateMenuItems';
export { progressText, resetUpdateFlowForTests, updateFailure, useUpdateCheck, type UpdateCheckState } from './useUpdateCheck';
