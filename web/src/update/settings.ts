// Where a client that cannot update itself sends the user for a new package.
export const DOWNLOAD_PAGE_URL = 'https://corvane.ai/download/';
