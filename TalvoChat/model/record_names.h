#pragma once
// The service's answer records by name only, per family, for headers that declare
// operations on them (the service client, the account service) without building them.
// A file that reads a record includes its family's header.

namespace talvo {

// account_records.h
struct AccountEnvelope;
struct AccountKeyEnvelope;
struct CreditsResponse;
struct DeviceActionResult;
struct DeviceApprovalEnvelope;
struct DevicesEnvelope;
struct FollowingEnvelope;
struct ProfileEnvelope;
struct ReleaseInfo;
struct ReleasesEnvelope;

// admin_records.h
struct AdminProjectsEnvelope;
struct AdminUsersEnvelope;
struct AlertsEnvelope;
struct BoolEnvelope;
struct InvitesEnvelope;
struct PromosEnvelope;

// billing_records.h
struct BillingRequestsEnvelope;
struct CheckoutEnvelope;
struct GitHubReposEnvelope;
struct GitHubStatus;
struct MCPConnectionsEnvelope;
struct MCPCreateEnvelope;
struct PromoValidation;

// client_records.h
struct AssetListEnvelope;
struct LoginResult;

// data_records.h
struct DataSummaryEnvelope;
struct DocumentsEnvelope;
struct SqlEnvelope;

// design_records.h
struct BrandKitEnvelope;
struct BrandKitsEnvelope;
struct DesignEnvelope;
struct DesignsEnvelope;
struct ImageGenerationEnvelope;
struct ImageStatusEnvelope;

// employee_records.h
struct EmployeeChatResult;
struct EmployeeDetailEnvelope;
struct EmployeeEnvelope;
struct EmployeesEnvelope;

// explore_records.h
struct ExploreEnvelope;
struct FollowResult;
struct FollowersEnvelope;
struct ProfileViewEnvelope;
struct PublicProjectEnvelope;
struct SocialEnvelope;

// project_records.h
struct AssetEnvelope;
struct DomainEnvelope;
struct ProjectDetailEnvelope;
struct ProjectEnvelope;
struct ProjectListEnvelope;
struct ProjectSummary;
struct ProjectUsersEnvelope;
struct SiteEnvelope;
struct VersionListEnvelope;

// studio_records.h
struct StudioThreadEnvelope;
struct ThreadsEnvelope;

// workspace_records.h
struct JobEnvelope;
struct JobsEnvelope;
struct WorkspaceEnvelope;
struct WorkspaceFileEnvelope;

}  // namespace talvo
