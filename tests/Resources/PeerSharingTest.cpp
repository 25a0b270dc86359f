#include <gtest/gtest.h>

#include "Base/Hash.hpp"
#include "Resources/PeerStore.hpp"
#include "Resources/SharingServer.hpp"
#include "Support/LocalServers.hpp"
#include "ResourcesTesting.hpp"

using namespace Ovl;
using namespace Ovl::Resources;
using Ovl::Tests::GraphResource;

namespace
{
	constexpr auto PeerTag{"ResourcePeerStore"};

	/*
	 * Two engines on 127.0.0.1: a child process serves its data stores; this process names it as its peer, merges its
	 * index, loads its files on first use and copies them into its own stores.
	 */
	class PeerSharingTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_consumer.servicesUp());

				/* The serving engine's data: a picture, a document that waits for it, and a directory of two files. */
				this->writeServed("Graphs/picture.bin", "peer picture bytes");
				this->writeServed("Graphs/scene.json", R"({"Payload": "peer scene", "Dependencies": ["picture"]})");
				this->writeServed("Graphs/Set/one.txt", "one");
				this->writeServed("Graphs/Set/two.txt", "two");
				this->writeServed("Graphs/shared.txt", "the peer's version");
				this->writeServed("Graphs/.private.txt", "never shared");

				std::filesystem::create_directories(m_served / "home");
				m_port = Tests::freeLoopbackPort();
				ASSERT_NE(m_port, 0);
				ASSERT_TRUE(m_server.start({OVALIS_RESOURCE_PEER_SERVER, (m_served / "home").string(), (m_served / "data").string(), std::to_string(m_port), "peer-token"}, m_served / "server.log"));
				ASSERT_TRUE(m_server.waitForPort(m_port)) << Tests::ScratchDirectory::read(m_served / "server.log");

				/* This engine has its own version of one file and a local definition that wins over the peer's. */
				m_consumer.writeData("Graphs/shared.txt", "edited here");
				m_consumer.settings().set("Core/Resources/Peer/URL", "http://127.0.0.1:" + std::to_string(m_port) + "/");
				m_consumer.settings().set("Core/Resources/Peer/BearerToken", std::string{"peer-token"});
			}

			void
			writeServed (const std::string & relative, std::string_view content) const
			{
				const auto path = m_served / "data/data-stores" / relative;
				std::filesystem::create_directories(path.parent_path());
				std::ofstream{path, std::ios::binary} << content;
			}

			/* Waits for the running fetch to end, then answers its status. */
			Json::Value
			fetchStatus () const
			{
				auto * peer = m_consumer.manager().peerStore();
				EXPECT_TRUE(Tests::eventually([peer] { return !peer->status()["running"].asBool(); }));

				return peer->status();
			}

			Tests::TraceCapture m_traces;
			Tests::ScratchDirectory m_served;
			Tests::ChildProcess m_server;
			Tests::ResourcesEnvironment m_consumer;
			uint16_t m_port{0};
	};
}

TEST_F(PeerSharingTest, ThePeerIndexIsMergedAndItsFilesLoadOnFirstUse)
{
	auto & manager = m_consumer.start();
	ASSERT_NE(manager.peerStore(), nullptr);
	ASSERT_TRUE(Tests::eventually([&manager] { return manager.peerIndexMerged(); })) << Tests::ScratchDirectory::read(m_served / "server.log");

	const auto graphs = manager.findLocalStore("Graphs")->snapshot();
	EXPECT_TRUE(graphs->contains("picture"));
	EXPECT_TRUE(graphs->contains("Set/one"));
	EXPECT_FALSE(graphs->contains(".private")) << "dot-files are not shared";
	EXPECT_EQ(graphs->at("picture").sourceType(), SourceType::ExternalData);
	EXPECT_EQ(graphs->at("picture").dataString(), "http://127.0.0.1:" + std::to_string(m_port) + "/files/Graphs/picture.bin");
	EXPECT_EQ(graphs->at("shared").sourceType(), SourceType::LocalData) << "a local definition always wins";

	/* The scene is downloaded, and so is the picture it asks for. */
	const auto scene = m_consumer.graphs().getResource("scene");
	ASSERT_TRUE(m_consumer.dispatchUntil([&scene] { return Tests::settled(*scene); }));
	EXPECT_EQ(scene->status(), Status::Loaded);
	EXPECT_EQ(scene->payload(), "peer scene");

	const auto picture = std::static_pointer_cast< GraphResource >(m_consumer.graphs().findResource("picture"));
	ASSERT_NE(picture, nullptr);
	EXPECT_EQ(picture->payload(), "peer picture bytes");
	EXPECT_FALSE(m_traces.anyContains("peer-token")) << "the token is never traced";
}

TEST_F(PeerSharingTest, AFetchCopiesVerifiedFilesAndNeverOverwritesALocalEdit)
{
	auto & manager = m_consumer.start();
	auto * peer = manager.peerStore();
	ASSERT_NE(peer, nullptr);

	ASSERT_TRUE(peer->fetch("Graphs"));
	EXPECT_FALSE(peer->fetch("Graphs")) << "one fetch at a time";

	const auto status = this->fetchStatus();
	EXPECT_EQ(status["filesListed"].asUInt64(), 5U) << status.toStyledString();
	EXPECT_EQ(status["filesFetched"].asUInt64(), 4U) << status.toStyledString();
	EXPECT_EQ(status["filesFailed"].asUInt64(), 1U) << status.toStyledString();
	ASSERT_EQ(status["errors"].size(), 1U);
	EXPECT_EQ(status["errors"][0].asString(), "'Graphs/shared.txt' differs from the peer's copy: the local file is kept, not overwritten.");

	const auto stores = m_consumer.dataStores();
	EXPECT_EQ(Tests::ScratchDirectory::read(stores / "Graphs/picture.bin"), "peer picture bytes");
	EXPECT_EQ(Tests::ScratchDirectory::read(stores / "Graphs/Set/two.txt"), "two");
	EXPECT_EQ(Tests::ScratchDirectory::read(stores / "Graphs/shared.txt"), "edited here");
	EXPECT_FALSE(std::filesystem::exists(stores / "Graphs/.private.txt"));
	EXPECT_FALSE(std::filesystem::exists(stores / "Graphs/picture.bin.part"));

	/* Again: what is there and identical is kept, nothing is downloaded twice. */
	ASSERT_TRUE(peer->fetch(""));
	const auto again = this->fetchStatus();
	EXPECT_EQ(again["filesKept"].asUInt64(), 4U) << again.toStyledString();
	EXPECT_EQ(again["filesFetched"].asUInt64(), 0U);

	/* One file by its path (the peer answers 404 to its listing). */
	std::filesystem::remove(stores / "Graphs/Set/one.txt");
	ASSERT_TRUE(peer->fetch("Graphs/Set/one.txt"));
	const auto single = this->fetchStatus();
	EXPECT_EQ(single["filesListed"].asUInt64(), 1U);
	EXPECT_EQ(single["filesFetched"].asUInt64(), 1U);
	EXPECT_EQ(Tests::ScratchDirectory::read(stores / "Graphs/Set/one.txt"), "one");
}

TEST_F(PeerSharingTest, ADeadPeerDoesNotHoldTheStartUp)
{
	m_server.stop();

	const auto start = std::chrono::steady_clock::now();
	auto & manager = m_consumer.start();

	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{2});
	ASSERT_NE(manager.peerStore(), nullptr);
	EXPECT_TRUE(Tests::eventually([this] { return m_traces.anyContains("is not reachable: no resource from it this run"); }));
	EXPECT_FALSE(manager.peerIndexMerged());
}
