/*
 * Loads graphs of GraphResource objects and checks how success and failure travel along their
 * dependencies. define() turns pairs of name and data, the data usually made by node(), into
 * inline definitions merged into the "Graphs" store. Asking the container for a root then pulls in
 * what it depends on, and the test waits until the root is settled before it reads statuses,
 * completion counts and traces. The last test swaps inline data for files downloaded from a server
 * in the same process.
 */
#include <gtest/gtest.h>

#include "Base/Network/HTTPServer.hpp"
#include "Base/Network/HTTPServerConnection.hpp"
#include "ResourcesTesting.hpp"

using namespace Ovl;
using namespace Ovl::Resources;
using Ovl::Tests::GraphResource;

namespace
{
	/* Graphs of resources defined inline and loaded on the pool through the container. */
	class ResourceGraphTest : public ::testing::Test
	{
		protected:

			void
			SetUp () override
			{
				ASSERT_TRUE(m_environment.servicesUp());
				m_environment.start();
			}

			/* Adds one inline definition per (name, data) pair to the store "Graphs". */
			void
			define (const std::vector< std::pair< std::string, Json::Value > > & nodes)
			{
				// The result has the shape {"Stores": {"Graphs": [{"Name": "x", "Source":
				// "DirectData", "Data": {...}}]}}.
				Json::Value graphs{Json::arrayValue};

				for ( const auto & [name, data] : nodes )
				{
					Json::Value definition{Json::objectValue};
					definition["Name"] = name;
					definition["Source"] = "DirectData";
					definition["Data"] = data;
					graphs.append(std::move(definition));
				}

				Json::Value root{Json::objectValue};
				root["Stores"]["Graphs"] = std::move(graphs);
				// A failed ASSERT leaves only define(), not the test that called it. Repeated
				// calls add to the store: the chain test defines its two chains in two calls.
				ASSERT_TRUE(m_environment.manager().update(root));
			}

			// Makes the data of one resource: node({"y"}) gives {"Dependencies": ["y"]}, and a
			// leaf gets an empty array. "Fail" is present only when asked for, and makes the
			// resource fail by itself.
			static Json::Value
			node (const std::vector< std::string > & dependencies, bool fail = false)
			{
				Json::Value data{Json::objectValue};
				data["Dependencies"] = Json::Value{Json::arrayValue};

				for ( const auto & dependency : dependencies )
				{
					data["Dependencies"].append(dependency);
				}

				if ( fail )
				{
					data["Fail"] = true;
				}

				return data;
			}

			[[nodiscard]]
			Container< GraphResource > & graphs () const { return m_environment.graphs(); }

			[[nodiscard]]
			Status
			statusOf (const std::string & name) const
			{
				// Looks the resource up instead of asking for it with getResource(), so that the
				// check does not request a load.
				const auto resource = this->graphs().findResource(name);

				// Unloaded also stands for a name the container does not hold, so this value alone
				// cannot tell the two apart.
				return resource != nullptr ? resource->status() : Status::Unloaded;
			}

			// Declared before the environment, so it exists first and is destroyed after it.
			Tests::TraceCapture m_traces;
			Tests::ResourcesEnvironment m_environment;
	};
}

TEST_F(ResourceGraphTest, TenThousandResourcesWithDiamondsLoadOnThePoolAndCompleteOnce)
{
	constexpr size_t Count{10000};

	/* Node i waits for 2i+1, 2i+2 and 2i+3: siblings share a child, so the graph is full of diamonds. */
	std::vector< std::pair< std::string, Json::Value > > nodes;

	for ( size_t index = 0; index < Count; ++index )
	{
		std::vector< std::string > children;

		// n0 waits for n1, n2 and n3, and n1 for n3, n4 and n5, so n3 is shared. A child's number
		// is always higher than its parent's, which rules out cycles. The bound on Count cuts
		// n4999 down to the single child n9999 and leaves n5000 and above without any.
		for ( size_t child = 2 * index + 1; child <= 2 * index + 3 && child < Count; ++child )
		{
			children.push_back("n" + std::to_string(child));
		}

		nodes.emplace_back("n" + std::to_string(index), node(children));
	}

	this->define(nodes);

	// Every other node is a child of some lower one, so asking for n0 alone must bring in all of
	// them.
	const auto root = this->graphs().getResource("n0");
	// A generous limit for ten thousand loads; the wait ends as soon as the root is settled.
	ASSERT_TRUE(Tests::eventually([&root] { return Tests::settled(*root); }, std::chrono::seconds{120}));
	ASSERT_EQ(root->status(), Status::Loaded);

	const auto resources = this->graphs().resourcesSnapshot();
	EXPECT_EQ(resources.size(), Count);

	for ( const auto & resource : resources )
	{
		ASSERT_EQ(resource->status(), Status::Loaded) << resource->name();
		// Nodes such as n3 are reached through two parents and must still complete exactly once.
		ASSERT_EQ(resource->completions(), 1) << resource->name();
	}
}

TEST_F(ResourceGraphTest, AChainOfDepthTenLoadsAsynchronouslyAndSynchronously)
{
	// Each mode gets a chain of its own, so the synchronous load cannot find its resources already
	// loaded by the other.
	for ( const std::string prefix : {"async", "sync"} )
	{
		std::vector< std::pair< std::string, Json::Value > > chain;

		for ( int depth = 0; depth <= 10; ++depth )
		{
			// Depth 0 to 10 makes eleven resources and ten links: async0 waits for async1, and so
			// on down to async10, which waits for nothing.
			chain.emplace_back(prefix + std::to_string(depth), depth < 10 ? node({prefix + std::to_string(depth + 1)}) : node({}));
		}

		this->define(chain);
	}

	const auto asynchronous = this->graphs().getResource("async0");
	// The second argument asks for a load in the calling thread's time: the status is checked
	// right after, without a wait.
	const auto synchronous = this->graphs().getResource("sync0", false);

	EXPECT_EQ(synchronous->status(), Status::Loaded) << "loaded before the call returned";
	ASSERT_TRUE(Tests::eventually([&asynchronous] { return Tests::settled(*asynchronous); }));
	EXPECT_EQ(asynchronous->status(), Status::Loaded);

	for ( int depth = 0; depth <= 10; ++depth )
	{
		EXPECT_EQ(this->statusOf("async" + std::to_string(depth)), Status::Loaded);
		// The flag must be on the whole chain, down to sync10, and not just on the resource that
		// was asked for.
		EXPECT_TRUE(this->graphs().findResource("sync" + std::to_string(depth))->isFlagEnabled(ResourceTrait::LoadedSynchronously));
	}
}

TEST_F(ResourceGraphTest, ACycleFailsWithItsMessage)
{
	// x, y and z wait for each other in a ring; "above" is outside it and must fail through x
	// rather than wait forever.
	this->define({{"x", node({"y"})}, {"y", node({"z"})}, {"z", node({"x"})}, {"above", node({"x"})}});

	const auto above = this->graphs().getResource("above");

	ASSERT_TRUE(Tests::eventually([&above] { return Tests::settled(*above); }));
	EXPECT_EQ(above->status(), Status::Failed);

	// "above" can settle before each member of the ring has been failed, so their statuses are
	// waited for.
	for ( const auto * name : {"x", "y", "z"} )
	{
		EXPECT_TRUE(Tests::eventually([this, name] { return this->statusOf(name) == Status::Failed; })) << name;
	}

	EXPECT_TRUE(m_traces.anyContains("Circular dependency detected !"));
}

TEST_F(ResourceGraphTest, AFailureReachesEveryParentAndNothingElse)
{
	/*      top      other
	 *     /   \       |
	 *   left right   fine
	 *     \   /
	 *    bottom (fails)   */
	this->define({
		{"top", node({"left", "right"})}, {"left", node({"bottom"})}, {"right", node({"bottom"})}, {"bottom", node({}, true)},
		{"other", node({"fine"})}, {"fine", node({})}
	});

	const auto top = this->graphs().getResource("top");
	const auto other = this->graphs().getResource("other");

	ASSERT_TRUE(Tests::eventually([&] { return Tests::settled(*top) && Tests::settled(*other); }));

	/* "top" may fail through "left" while "right" is still being failed on another worker. */
	for ( const auto * name : {"top", "left", "bottom"} )
	{
		EXPECT_TRUE(Tests::eventually([this, name] { return this->statusOf(name) == Status::Failed; })) << name;
	}

	/* "top" asks for "left" first: when "left" has already failed, "top" fails at once and never asks for "right".
	 * A "right" that was asked for fails like "left". */
	if ( this->graphs().findResource("right") != nullptr )
	{
		EXPECT_TRUE(Tests::eventually([this] { return this->statusOf("right") == Status::Failed; }));
	}

	// This tree shares nothing with the failing one and must not be touched by it.
	EXPECT_EQ(other->status(), Status::Loaded);
	EXPECT_EQ(this->statusOf("fine"), Status::Loaded);
	// A resource that fails through a dependency never gets its completion call.
	EXPECT_EQ(top->completions(), 0);
}

TEST_F(ResourceGraphTest, AURLDefinitionIsDownloadedFromALoopbackServerThenLoaded)
{
	/* The file server: "/payload.txt" holds bytes, "/stores.json" a resource document that also names stores. */
	Base::Network::HTTPServer server{Base::Network::HTTPServerOptions{}};
	ASSERT_TRUE(server.start([] (const std::shared_ptr< Base::Network::HTTPServerConnection > & connection) {
		const auto path = connection->request().path();

		if ( path == "/payload.txt" )
		{
			connection->respond(200, "text/plain", "downloaded bytes");
		}
		else if ( path == "/stores.json" )
		{
			// The "Stores" part would add a store named "Injected" if the file were treated as a
			// resource index.
			connection->respond(200, "application/json", R"({"Payload": "json", "Stores": {"Injected": [{"Name": "i", "Source": "DirectData", "Data": {}}]}})");
		}
		else
		{
			connection->respondEmpty(404);
		}
	}));

	/* A plain-HTTP origin is only downloaded once registered as a peer. */
	const auto base = server.baseURL();
	ASSERT_TRUE(m_environment.services().netManager().registerPeer(Base::Network::URI{base}, {}));
	// "parent" is defined inline but waits for two downloads, one of which the server answers with
	// 404.
	ASSERT_TRUE(m_environment.merge(R"({"Stores": {"Graphs": [
		{"Name": "remote", "Source": "ExternalData", "Data": ")" + base + R"(/payload.txt"},
		{"Name": "document", "Source": "ExternalData", "Data": ")" + base + R"(/stores.json"},
		{"Name": "missing", "Source": "ExternalData", "Data": ")" + base + R"(/missing.txt"},
		{"Name": "parent", "Source": "DirectData", "Data": {"Dependencies": ["remote", "missing"]}}]}})"));

	const auto remote = this->graphs().getResource("remote");
	const auto document = this->graphs().getResource("document");
	// This request also brings in "missing", which is never asked for directly, and meets
	// "remote", which already has been.
	const auto parent = this->graphs().getResource("parent");

	// Waits with dispatchUntil(), unlike the inline graphs above, because these resources depend
	// on downloads.
	ASSERT_TRUE(m_environment.dispatchUntil([&] { return Tests::settled(*remote) && Tests::settled(*document) && Tests::settled(*parent); }));

	EXPECT_EQ(remote->status(), Status::Loaded);
	EXPECT_EQ(remote->payload(), "downloaded bytes");
	EXPECT_EQ(document->status(), Status::Loaded);
	EXPECT_EQ(document->payload(), "json");
	EXPECT_EQ(m_environment.manager().findLocalStore("Injected"), nullptr) << "a downloaded file never merges stores";

	EXPECT_EQ(this->statusOf("missing"), Status::Failed);
	EXPECT_TRUE(m_traces.anyContains("The resource (GraphResource) 'missing' failed to download."));
	// One failed dependency is enough, even though "remote" has loaded.
	EXPECT_EQ(parent->status(), Status::Failed);

	server.stop();
}
