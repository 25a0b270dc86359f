#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Scenes/Component/EntityAddressing.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		/* A/X/Lamp and B/X/Lamp share every suffix but the full path; Deep/Er/Unique is unique by its name. */
		class EntityAddressingTest : public ::testing::Test
		{
			protected:

				void
				SetUp () override
				{
					for ( const char * top : {"A", "B"} )
					{
						m_lamps.push_back(m_scene.root()->createChild(top)->createChild("X")->createChild("Lamp"));
					}

					m_unique = m_scene.root()->createChild("Deep")->createChild("Er")->createChild("Unique");
					m_statue = m_scene.createStaticEntity("Statue", Node::Frame{});
				}

				Scene m_scene{Ovl::Tests::makeScene("Museum")};
				std::vector< std::shared_ptr< Node > > m_lamps;
				std::shared_ptr< Node > m_unique;
				std::shared_ptr< StaticEntity > m_statue;
		};

		TEST_F(EntityAddressingTest, AnAddressIsTheShortestUniqueSuffixOfThePath)
		{
			const auto addresses = entityAddresses(m_scene);

			struct Case
			{
				const AbstractEntity * entity;
				const char * address;
			};

			const std::vector< Case > cases{
				{m_lamps[0].get(), "A/X/Lamp"},
				{m_lamps[1].get(), "B/X/Lamp"},
				{m_unique.get(), "Unique"},
				{m_unique->parent().get(), "Er"},
				{m_statue.get(), "Statue"},
			};

			/* Every node under the root and every static entity, the root excepted. */
			EXPECT_EQ(addresses.size(), 10U);
			EXPECT_FALSE(addresses.contains(m_scene.root().get()));

			for ( const auto & [entity, address] : cases )
			{
				ASSERT_TRUE(addresses.contains(entity)) << address;
				EXPECT_EQ(addresses.at(entity), address);
			}
		}

		/* The listing is written from this visit: its order, each node's parent node and each entity's kind. */
		TEST_F(EntityAddressingTest, AVisitGivesNodesDepthFirstThenStaticEntitiesWithTheirParentNodes)
		{
			struct Visited
			{
				const AbstractEntity * entity;
				std::string address;
				const AbstractEntity * parent;
				bool isNode;
				std::string name;
				std::string parentName;

				bool operator== (const Visited &) const = default;
			};

			std::vector< Visited > visited;

			visitAddressedEntities(m_scene, [&visited] (const AddressedEntity & addressed) {
				visited.push_back({&addressed.entity, std::string{addressed.address}, addressed.parent, addressed.isNode, std::string{addressed.name}, std::string{addressed.parentName}});
			});

			const auto er = m_unique->parent();
			const auto deep = er->parent();
			const auto lampA = m_lamps[0];
			const auto lampB = m_lamps[1];
			const auto xA = lampA->parent();
			const auto xB = lampB->parent();

			/* Siblings come in descending name order, each node before its subtree; the root's children have no parent node. */
			const std::vector< Visited > expected{
				{deep.get(), "Deep", nullptr, true, "Deep", ""},
				{er.get(), "Er", deep.get(), true, "Er", "Deep"},
				{m_unique.get(), "Unique", er.get(), true, "Unique", "Er"},
				{xB->parent().get(), "B", nullptr, true, "B", ""},
				{xB.get(), "B/X", xB->parent().get(), true, "X", "B"},
				{lampB.get(), "B/X/Lamp", xB.get(), true, "Lamp", "X"},
				{xA->parent().get(), "A", nullptr, true, "A", ""},
				{xA.get(), "A/X", xA->parent().get(), true, "X", "A"},
				{lampA.get(), "A/X/Lamp", xA.get(), true, "Lamp", "X"},
				{m_statue.get(), "Statue", nullptr, false, "Statue", ""},
			};

			ASSERT_EQ(visited.size(), expected.size());

			for ( size_t index = 0; index < expected.size(); ++index )
			{
				EXPECT_EQ(visited[index], expected[index]) << index << ": " << expected[index].address << " visited as " << visited[index].address;
			}
		}

		TEST_F(EntityAddressingTest, AnySuffixThatFitsOneEntityResolvesIt)
		{
			struct Case
			{
				const char * address;
				std::shared_ptr< AbstractEntity > entity;
				const char * error;
			};

			const std::vector< Case > cases{
				{"Unique", m_unique, ""},
				{"Er/Unique", m_unique, ""},
				{"Deep/Er/Unique", m_unique, ""},
				{"B/X/Lamp", m_lamps[1], ""},
				{"Statue", m_statue, ""},
				{"X/Lamp", nullptr, "'X/Lamp' names 2 entities of the scene 'Museum': give a longer path, one of 'B/X/Lamp' 'A/X/Lamp'."},
				{"unique", nullptr, "No entity at 'unique' in the scene 'Museum' (SceneManager listEntities() gives every entity's address)."},
				{"", nullptr, "No entity at '' in the scene 'Museum' (SceneManager listEntities() gives every entity's address)."},
				{"C/X/Lamp", nullptr, "No entity at 'C/X/Lamp' in the scene 'Museum' (SceneManager listEntities() gives every entity's address)."},
			};

			for ( const auto & [address, expected, message] : cases )
			{
				std::shared_ptr< AbstractEntity > entity;
				std::string error;

				EXPECT_EQ(resolveEntity(m_scene, address, entity, error), expected != nullptr) << address;
				EXPECT_EQ(entity, expected) << address;
				EXPECT_EQ(error, message) << address;
			}
		}

		/* A visit views the names in its own copy, which a thread keeps from one visit to the next: a walk that outgrows
		 * the copy of a smaller scene's visit (on a thread of its own, so that the copy starts small) views the names
		 * again where they moved, and the next visit, which outgrows nothing, views them in place. Names of every
		 * length, in bytes that differ from one length to the next, show a name copied short, long or shifted. */
		TEST(EntityAddressingNameCopyTest, NamesOfEveryLengthAreVisitedWholeWhenTheCopyGrowsAndWhenItDoesNot)
		{
			const auto nameOf = [] (size_t length) {
				std::string name(length, ' ');

				for ( size_t index = 0; index < length; ++index )
				{
					name[index] = static_cast< char >('a' + (length + index) % 26);
				}

				return name;
			};

			Scene small{Ovl::Tests::makeScene("Shed")};
			static_cast< void >(small.root()->createChild("A"));
			Scene scene{Ovl::Tests::makeScene("Hall")};

			/* Each top node holds a "Wheel", whose address joins the copied names; each static entity is its own name. */
			for ( size_t length = 1; length <= 70; ++length )
			{
				static_cast< void >(scene.root()->createChild(nameOf(length))->createChild("Wheel"));
				static_cast< void >(scene.createStaticEntity(nameOf(length) + "!", Node::Frame{}));
			}

			struct Visited
			{
				std::string name;
				std::string address;
				std::string parentName;
				bool isNode;
			};

			const auto visit = [] (const Scene & visited) {
				std::vector< std::pair< const AbstractEntity *, Visited > > entities;

				visitAddressedEntities(visited, [&entities] (const AddressedEntity & addressed) {
					entities.push_back({&addressed.entity, {std::string{addressed.name}, std::string{addressed.address}, std::string{addressed.parentName}, addressed.isNode}});
				});

				return entities;
			};

			std::vector< std::vector< std::pair< const AbstractEntity *, Visited > > > visits;
			std::thread{[&] {
				static_cast< void >(visit(small));
				visits.push_back(visit(scene));
				visits.push_back(visit(scene));
			}}.join();

			for ( size_t index = 0; index < visits.size(); ++index )
			{
				const auto & entities = visits[index];
				ASSERT_EQ(entities.size(), 210U) << "visit " << index;

				for ( const auto & [entity, visited] : entities )
				{
					const auto * node = dynamic_cast< const Node * >(entity);
					const auto parentName = node != nullptr && !node->parent()->isRoot() ? node->parent()->name() : std::string{};
					const auto address = visited.name == "Wheel" ? parentName + "/Wheel" : entity->name();

					EXPECT_EQ(visited.name, entity->name()) << "visit " << index;
					EXPECT_EQ(visited.parentName, parentName) << "visit " << index << ": " << entity->name();
					EXPECT_EQ(visited.address, address) << "visit " << index << ": " << entity->name();
					EXPECT_EQ(visited.isNode, node != nullptr) << "visit " << index << ": " << entity->name();
				}
			}
		}

		/* The walk reads each entity and its name from the index its parent or the scene keeps beside its map: after
		 * removals, entities made again under the same names (short ones, which the index holds, and long ones, which it
		 * reads from the map) are visited and resolved as the new entities, and the removed ones are gone. */
		TEST(EntityAddressingIndexTest, EntitiesMadeAgainUnderTheirNamesAreVisitedAndResolvedAsTheNewOnes)
		{
			Scene scene{Ovl::Tests::makeScene("Garage")};
			const auto car = scene.root()->createChild("Car");
			const std::vector< std::string > names{"Wheel", "a-wheel-with-a-name-longer-than-a-word-or-two"};
			std::vector< std::shared_ptr< Node > > oldNodes;
			std::vector< std::shared_ptr< StaticEntity > > oldStatics;

			for ( const auto & name : names )
			{
				oldNodes.push_back(car->createChild(name));
				oldStatics.push_back(scene.createStaticEntity(name + "-cone", Node::Frame{}));
				static_cast< void >(car->createChild(name + "-spare"));
			}

			for ( const auto & name : names )
			{
				ASSERT_TRUE(car->destroyChild(name));
				ASSERT_TRUE(scene.removeStaticEntity(name + "-cone"));
				ASSERT_TRUE(car->destroyChild(name + "-spare"));
			}

			std::map< std::string, const AbstractEntity * > current{{"Car", car.get()}};

			for ( const auto & name : names )
			{
				current[name] = car->createChild(name).get();
				current[name + "-cone"] = scene.createStaticEntity(name + "-cone", Node::Frame{}).get();
			}

			std::map< std::string, const AbstractEntity * > visited;

			visitAddressedEntities(scene, [&visited] (const AddressedEntity & addressed) {
				EXPECT_EQ(addressed.name, addressed.entity.name());
				visited[std::string{addressed.name}] = &addressed.entity;
			});

			EXPECT_EQ(visited, current);

			for ( const auto & [name, entity] : current )
			{
				std::shared_ptr< AbstractEntity > resolved;
				std::string error;
				ASSERT_TRUE(resolveEntity(scene, name, resolved, error)) << error;
				EXPECT_EQ(resolved.get(), entity) << name;
			}

			for ( const auto & name : names )
			{
				std::shared_ptr< AbstractEntity > resolved;
				std::string error;
				EXPECT_FALSE(resolveEntity(scene, name + "-spare", resolved, error)) << name;
			}

			for ( size_t index = 0; index < names.size(); ++index )
			{
				EXPECT_NE(current[names[index]], oldNodes[index].get());
				EXPECT_NE(current[names[index] + "-cone"], oldStatics[index].get());
			}
		}

		/* An exact whole path wins over the entities it merely ends, so that an entity whose address is its full path can
		 * be reached; two entities of that same whole path stay ambiguous. */
		TEST(EntityAddressingWholePathTest, AnExactWholePathWinsOverTheEntitiesItEnds)
		{
			Scene scene{Ovl::Tests::makeScene("Yard")};
			const auto nested = scene.root()->createChild("A")->createChild("B");
			const auto statue = scene.createStaticEntity("B", Node::Frame{});
			const auto top = scene.root()->createChild("X");
			const auto rock = scene.createStaticEntity("X", Node::Frame{});

			const auto addresses = entityAddresses(scene);
			EXPECT_EQ(addresses.at(nested.get()), "A/B");
			EXPECT_EQ(addresses.at(statue.get()), "B");
			EXPECT_EQ(addresses.at(top.get()), "X");
			EXPECT_EQ(addresses.at(rock.get()), "X");

			struct Case
			{
				const char * address;
				std::shared_ptr< AbstractEntity > entity;
				const char * error;
			};

			const std::vector< Case > cases{
				{"B", statue, ""},
				{"A/B", nested, ""},
				{"X", nullptr, "'X' names 2 entities of the scene 'Yard': give a longer path, one of 'X' 'X'."},
			};

			for ( const auto & [address, expected, message] : cases )
			{
				std::shared_ptr< AbstractEntity > entity;
				std::string error;

				EXPECT_EQ(resolveEntity(scene, address, entity, error), expected != nullptr) << address;
				EXPECT_EQ(entity, expected) << address;
				EXPECT_EQ(error, message) << address;
			}
		}

		/* Suffixes shared down to the whole path, a chain that is itself the end of longer ones, and names holding "/",
		 * which make a suffix of one path the text of a suffix of another length. */
		TEST(EntityAddressingSharedSuffixTest, AddressesOfSharedChainsAndSeparatorsInNames)
		{
			struct Case
			{
				const char * name;
				std::vector< std::vector< const char * > > nodePaths;
				std::vector< const char * > statics;
				/* Each entity by its path ("static:" and its name for a static entity), and its address. */
				std::map< std::string, std::string > addresses;
			};

			const std::vector< Case > cases{
				{"a chain ending longer chains", {{"A", "X", "Y", "Lamp"}, {"B", "X", "Y", "Lamp"}, {"X", "Y", "Lamp"}}, {},
					{{"A/X/Y/Lamp", "A/X/Y/Lamp"}, {"B/X/Y/Lamp", "B/X/Y/Lamp"}, {"X/Y/Lamp", "X/Y/Lamp"}, {"A/X/Y", "A/X/Y"}, {"X/Y", "X/Y"},
						{"X", "X"}, {"A/X", "A/X"}, {"A", "A"}}},
				{"a static name holding the separator", {{"A", "B"}, {"C"}}, {"A/B", "C/D", "E/"},
					{{"A/B", "B"}, {"A", "A"}, {"static:A/B", "A/B"}, {"static:C/D", "C/D"}, {"C", "C"}, {"static:E/", "E/"}}},
				{"a node name holding the separator", {{"P", "Q/R"}, {"Q", "R"}}, {},
					{{"P/Q/R", "P/Q/R"}, {"Q/R", "R"}, {"P", "P"}, {"Q", "Q"}}},
				/* Told apart by names, R/A/B would be "A/B", the static entity's own name. */
				{"a static name equal to a node's suffix of two names", {{"R", "A", "B"}, {"E", "B"}}, {"A/B"},
					{{"R/A/B", "R/A/B"}, {"E/B", "E/B"}, {"R/A", "A"}, {"R", "R"}, {"E", "E"}, {"static:A/B", "A/B"}}},
			};

			for ( const auto & [name, nodePaths, statics, expected] : cases )
			{
				Scene scene{Ovl::Tests::makeScene("Depot")};
				std::map< std::string, std::shared_ptr< AbstractEntity > > byPath;

				for ( const auto & path : nodePaths )
				{
					auto node = scene.root();
					std::string joined;

					for ( const auto * part : path )
					{
						joined += (joined.empty() ? "" : "/") + std::string{part};
						auto child = node->children().contains(part) ? node->children().at(part) : node->createChild(part);
						byPath[joined] = child;
						node = child;
					}
				}

				for ( const auto * staticName : statics )
				{
					byPath[std::string{"static:"} + staticName] = scene.createStaticEntity(staticName, Node::Frame{});
				}

				const auto addresses = entityAddresses(scene);
				EXPECT_EQ(addresses.size(), byPath.size()) << name;

				for ( const auto & [path, address] : expected )
				{
					ASSERT_TRUE(byPath.contains(path)) << name << ": " << path;
					EXPECT_EQ(addresses.at(byPath.at(path).get()), address) << name << ": " << path;
				}
			}
		}

		/* The separator is found wherever it lies in a name, whole words or their ends, whatever the name's length: a node
		 * Z/"a…/b…" beside the chain a…/b… must be told apart by its whole path, where told apart by names it would keep
		 * its own name, the other's two-name suffix. */
		TEST(EntityAddressingSharedSuffixTest, ASeparatorIsFoundAtEachPlaceOfANameOfEachLength)
		{
			for ( size_t length = 3; length <= 26; ++length )
			{
				for ( size_t place = 1; place + 1 < length; ++place )
				{
					const std::string before(place, 'a');
					const std::string after(length - place - 1, 'b');
					const auto name = before + "/" + after;
					Scene scene{Ovl::Tests::makeScene("Rack")};
					const auto slashed = scene.root()->createChild("Z")->createChild(name);
					const auto chained = scene.root()->createChild(before)->createChild(after);
					ASSERT_NE(slashed, nullptr);
					ASSERT_NE(chained, nullptr);

					const auto addresses = entityAddresses(scene);
					EXPECT_EQ(addresses.at(slashed.get()), "Z/" + name) << name;
					EXPECT_EQ(addresses.at(chained.get()), after) << name;
				}
			}
		}

		/* The addresses of scenes whose few names repeat at every depth, against the definition read literally: every
		 * suffix of every path joined and counted, the shortest counted once, else the whole path. */
		TEST(EntityAddressingSharedSuffixTest, AddressesOfRepeatingNamesMatchTheDefinition)
		{
			const std::vector< std::string > names{"A", "B", "C", "A/B"};

			for ( const bool separators : {false, true} )
			{
				for ( unsigned seed = 1; seed <= 20; ++seed )
				{
					std::mt19937 random{seed};
					Scene scene{Ovl::Tests::makeScene("Maze")};
					std::vector< std::pair< std::shared_ptr< AbstractEntity >, std::vector< std::string > > > entities;
					std::vector< std::pair< std::shared_ptr< Node >, std::vector< std::string > > > parents{{scene.root(), {}}};
					const size_t nameCount = separators ? names.size() : names.size() - 1;

					/* Each node takes a random set of children, up to five levels down. */
					while ( !parents.empty() )
					{
						const auto [parent, path] = parents.back();
						parents.pop_back();

						for ( size_t index = 0; index < nameCount && path.size() < 5; ++index )
						{
							if ( random() % 3 == 0 )
							{
								continue;
							}

							auto childPath = path;
							childPath.push_back(names[index]);
							const auto child = parent->createChild(names[index]);
							ASSERT_NE(child, nullptr);
							entities.emplace_back(child, childPath);
							parents.emplace_back(child, childPath);
						}
					}

					for ( size_t index = 0; index < nameCount; ++index )
					{
						if ( random() % 2 == 0 )
						{
							entities.emplace_back(scene.createStaticEntity(names[index], Node::Frame{}), std::vector< std::string >{names[index]});
						}
					}

					const auto suffix = [] (const std::vector< std::string > & path, size_t count) {
						std::string joined;

						for ( auto index = path.size() - count; index < path.size(); ++index )
						{
							joined += (joined.empty() ? "" : "/") + path[index];
						}

						return joined;
					};

					std::map< std::string, size_t > occurrences;

					for ( const auto & [entity, path] : entities )
					{
						for ( size_t count = 1; count <= path.size(); ++count )
						{
							++occurrences[suffix(path, count)];
						}
					}

					const auto addresses = entityAddresses(scene);
					ASSERT_EQ(addresses.size(), entities.size()) << seed;

					for ( const auto & [entity, path] : entities )
					{
						size_t count = 1;

						while ( count < path.size() && occurrences[suffix(path, count)] != 1 )
						{
							++count;
						}

						EXPECT_EQ(addresses.at(entity.get()), suffix(path, count)) << "seed " << seed << ", path " << suffix(path, path.size());
					}
				}
			}
		}
	}
}
