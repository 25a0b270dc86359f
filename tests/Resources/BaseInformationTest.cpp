/*
 * Checks how a resource definition is read from JSON and how a loading request follows its
 * download. The fixture brings up the services and writes one real image, because a LocalData
 * definition is refused when its path leads to no file. The parsing tests compare the answer, the
 * source type and the captured messages. The last test skips the JSON: it builds definitions
 * directly and moves requests through their ticket states.
 */
#include <gtest/gtest.h>

#include "Resources/LoadingRequest.hpp"
#include "ResourcesTesting.hpp"

using namespace Ovl;
using namespace Ovl::Resources;

namespace
{
	class BaseInformationTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_environment.servicesUp());
				// The accepted LocalData rows depend on this file: a path with nothing behind it
				// is refused, as the Images/missing.png row shows.
				m_environment.writeData("Images/Textures/wall.png", "png");
			}

			[[nodiscard]]
			const FileSystem & fileSystem () const { return m_environment.services().fileSystem(); }

			// Declared before the environment, so it is built first, destroyed last and still
			// stands while the environment shuts down.
			Tests::TraceCapture m_traces;
			Tests::ResourcesEnvironment m_environment;
	};
}

TEST_F(BaseInformationTest, DefinitionsAreReadOrRefusedWithTheirMessage)
{
	struct Case
	{
		const char * json;
		bool accepted;
		SourceType source;
		// Null means that the messages are not checked, not that there must be none.
		const char * message;
	};

	// Refused rows expect Undefined even where 'Source' was valid: LocalData without a 'Data' key
	// must not leave LocalData behind in the definition.
	const std::vector< Case > cases{
		{R"({"Name": "wall", "Source": "LocalData", "Data": "Images/Textures/wall.png"})", true, SourceType::LocalData, nullptr},
		{R"({"Name": "wall", "Data": "Images/Textures/wall.png"})", true, SourceType::LocalData, "Resource base infos doesn't have 'Source' key ! Assuming source is LocalData."},
		{R"({"Name": "", "Source": "DirectData", "Data": {"Payload": "x"}})", true, SourceType::DirectData, nullptr},
		{R"({"Name": "u", "Source": "ExternalData", "Data": "https://example.org/a.png"})", true, SourceType::ExternalData, nullptr},
		{R"(["Name"])", false, SourceType::Undefined, "A resource definition must be a JSON object !"},
		{R"({"Source": "LocalData", "Data": "x"})", false, SourceType::Undefined, "Resource base infos doesn't have 'Name' key !"},
		{R"({"Name": 3, "Data": "x"})", false, SourceType::Undefined, "Key 'Name' must be a string !"},
		{R"({"Name": "w", "Source": "localdata", "Data": "x"})", false, SourceType::Undefined, "The value 'localdata' at 'Source' key is not handled ! It must be LocalData, ExternalData or DirectData."},
		{R"({"Name": "w", "Source": "LocalData"})", false, SourceType::Undefined, "Resource base infos doesn't have 'Data' key !"},
		{R"({"Name": "w", "Source": "LocalData", "Data": "../../secret.png"})", false, SourceType::Undefined, "\"../../secret.png\" for 'Data' key (LocalData) point to an invalid location."},
		{R"({"Name": "w", "Source": "LocalData", "Data": "Images/missing.png"})", false, SourceType::Undefined, "\"Images/missing.png\" for 'Data' key (LocalData) point to an invalid location."},
		{R"({"Name": "w", "Source": "LocalData", "Data": 7})", false, SourceType::Undefined, "Key 'Data' (LocalData) must be a string !"},
		{R"({"Name": "w", "Source": "ExternalData", "Data": "example.org/a.png"})", false, SourceType::Undefined, "'example.org/a.png' for 'Data' key (ExternalData) is an invalid URL."},
		{R"({"Name": "w", "Source": "DirectData", "Data": [1, 2]})", false, SourceType::Undefined, "Key 'Data' (DirectData) must be a JSON object !"},
	};

	for ( const auto & entry : cases )
	{
		SCOPED_TRACE(entry.json);
		// Messages of the row before could otherwise satisfy the check of this one.
		m_traces.clear();

		const auto json = Base::FastJSON::getRootFromString(entry.json, 16, false);
		ASSERT_TRUE(json.has_value());

		BaseInformation definition;
		EXPECT_EQ(definition.parse(this->fileSystem(), *json), entry.accepted);
		EXPECT_EQ(definition.sourceType(), entry.source);

		if ( entry.message != nullptr )
		{
			EXPECT_TRUE(m_traces.anyContains(entry.message));
		}
	}
}

TEST_F(BaseInformationTest, ALocalPathIsResolvedBeneathTheDataStores)
{
	const auto json = Base::FastJSON::getRootFromString(R"({"Name": "Textures/wall", "Source": "LocalData", "Data": "Images/Textures/wall.png"})", 16, false);
	BaseInformation definition;

	ASSERT_TRUE(definition.parse(this->fileSystem(), *json));
	EXPECT_EQ(std::filesystem::path{definition.dataString().value()}, m_environment.dataStores() / "Images/Textures/wall.png");
}

TEST_F(BaseInformationTest, ASymbolicLinkLeavingTheDataStoresIsRefused)
{
	// The target exists, so the refusal must come from where the link leads and not from a missing
	// file.
	const auto outside = m_environment.scratch().write("outside.png", "secret");
	std::filesystem::create_symlink(outside, m_environment.dataStores() / "Images/escape.png");

	// Without a 'Source' key the definition is taken as LocalData, so the path check applies.
	const auto json = Base::FastJSON::getRootFromString(R"({"Name": "escape", "Data": "Images/escape.png"})", 16, false);
	BaseInformation definition;

	EXPECT_FALSE(definition.parse(this->fileSystem(), *json));
}

TEST_F(BaseInformationTest, AnExternalRequestFollowsItsDownloadTicket)
{
	LoadingRequest request{BaseInformation{"u", SourceType::ExternalData, "https://example.org/a.png"}, nullptr};

	EXPECT_TRUE(request.isDownloadable());
	EXPECT_EQ(request.url().domain().host(), "example.org");

	request.setDownloadTicket(7);
	EXPECT_EQ(request.downloadTicket(), 7);
	// Ticket 7 has taken the request out of DownloadPending, so 8 is refused with a message and 7
	// stays.
	request.setDownloadTicket(8);
	EXPECT_EQ(request.downloadTicket(), 7) << "a ticket is set once";
	EXPECT_TRUE(m_traces.anyContains("Cannot set a ticket to a request which is not in 'DownloadPending' status !"));

	// A non-empty path turns the request into a local one: the definition changes from
	// ExternalData with its URL to LocalData with the cached file.
	request.setDownloadProcessed("/cache/abc.png");
	EXPECT_EQ(request.downloadTicket(), LoadingRequest::DownloadProcessed);
	EXPECT_EQ(request.definition().sourceType(), SourceType::LocalData);
	EXPECT_EQ(request.definition().dataString(), "/cache/abc.png");
	EXPECT_TRUE(request.wasDownloaded());

	LoadingRequest empty{BaseInformation{"v", SourceType::ExternalData, "https://example.org/b.png"}, nullptr};
	// An empty path stands for a failed download; no ticket has to be set beforehand.
	empty.setDownloadProcessed({});
	EXPECT_EQ(empty.downloadTicket(), LoadingRequest::DownloadFailed);

	LoadingRequest invalid{BaseInformation{"w", SourceType::ExternalData, "nowhere"}, nullptr};
	// The address is not usable as a URL, so the request is failed from its construction, before
	// any ticket.
	EXPECT_EQ(invalid.downloadTicket(), LoadingRequest::DownloadFailed);
	EXPECT_FALSE(invalid.isDownloadable());

	LoadingRequest local{BaseInformation{"x", SourceType::DirectData, Json::Value{Json::objectValue}}, nullptr};
	m_traces.clear();
	// DirectData has nothing to download: the ticket is refused and the state stays NoDownload.
	local.setDownloadTicket(3);
	EXPECT_EQ(local.downloadTicket(), LoadingRequest::NoDownload);
	EXPECT_TRUE(m_traces.anyContains("This request is not external !"));
}
