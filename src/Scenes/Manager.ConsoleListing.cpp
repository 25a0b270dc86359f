#include "Manager.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <json/value.h>

#include "Base/FastJSON.hpp"
#include "Base/FastJSONQuoting.hpp"
#include "Component/Abstract.hpp"
#include "Component/EntityAddressing.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SelectionOutline.hpp"
#include "Node.hpp"
#include "Resources/Manager.hpp"
#include "Scene.hpp"
#include "StaticEntity.hpp"

/* The entity listing and the selection outline's commands: they walk the active scene under the exclusive access. */

namespace Ovl::Scenes
{
	namespace
	{
		using Console::CommandHint;
		using Console::CommandResult;
		using Console::Parameter;

		/** @brief The "entity" parameter of the commands that take an address. */
		[[nodiscard]]
		Parameter
		entityAddressParameter ()
		{
			return Parameter{"entity", "The entity address: its name when unique, else the shortest unique path suffix Parent/Child (listEntities() gives every address)."};
		}

		/*
		 * The listings are written as JSON text directly, members in ascending name order as the JSON writer sorts
		 * them: a scene of ten thousand entities would spend most of its listing in building the Json::Value.
		 */

		/** @brief Appends the entity's components in its order, each {"name", "type"}, comma separated, without the brackets. */
		void
		appendComponentItems (std::string & json, const AbstractEntity & entity)
		{
			constexpr std::string_view FirstName{R"({"name":)"};
			constexpr std::string_view NextName{R"(,{"name":)"};
			bool first = true;

			/* Read in place: the listing holds the exclusive access, so no component's logic runs meanwhile. */
			entity.forEachComponent([&json, &first, FirstName, NextName] (const Component::Abstract & component) {
				json += first ? FirstName : NextName;
				Base::FastJSON::appendQuoted(json, component.name());
				json += R"(,"type":)";
				Base::FastJSON::appendQuoted(json, component.getComponentType());
				json += '}';
				first = false;
			});
		}

		/** @brief Appends the entity's components in its order as a JSON array, each {"name", "type"}. */
		void
		appendComponents (std::string & json, const AbstractEntity & entity)
		{
			json += '[';
			appendComponentItems(json, entity);
			json += ']';
		}

		/**
		 * @brief Appends the listing's object of one entity ("parent" for a node under another node), all but its
		 * closing brace, which the next object's opening or the listing's end writes with its own text (the pieces are
		 * appended at their known lengths, none a character at a time).
		 */
		void
		appendEntityObject (std::string & json, std::string_view opening, const Component::AddressedEntity & addressed)
		{
			constexpr std::string_view NodeKind{R"(],"kind":"node","name":)"};
			constexpr std::string_view StaticEntityKind{R"(],"kind":"staticEntity","name":)"};

			json += opening;
			Base::FastJSON::appendQuoted(json, addressed.address);
			json += R"(,"components":[)";
			appendComponentItems(json, addressed.entity);
			json += addressed.isNode ? NodeKind : StaticEntityKind;
			Base::FastJSON::appendQuoted(json, addressed.name);

			if ( addressed.parent != nullptr )
			{
				json += R"(,"parent":)";
				Base::FastJSON::appendQuoted(json, addressed.parentName);
			}
		}

		/**
		 * @brief Every node depth first (each before its subtree, siblings in descending name order), then the static
		 * entities by name, written as the addressing visits them. The text is reserved at the size of the last
		 * listing, which a scene's next one is most often close to, and half again, so that a scene grown since is not
		 * copied over near its end (the size is shared by the managers of a process, hence atomic).
		 */
		[[nodiscard]]
		std::string
		listEntitiesOf (const Scene & scene)
		{
			static std::atomic< size_t > lastListingBytes{0};

			std::string json;
			json.reserve(lastListingBytes.load(std::memory_order_relaxed) * 3 / 2 + 2);
			bool first = true;

			Component::visitAddressedEntities(scene, [&json, &first] (const Component::AddressedEntity & addressed) {
				appendEntityObject(json, first ? std::string_view{R"([{"address":)"} : std::string_view{R"(},{"address":)"}, addressed);
				first = false;
			});

			json += first ? std::string_view{"[]"} : std::string_view{"}]"};
			lastListingBytes.store(json.size(), std::memory_order_relaxed);

			return json;
		}

		/** @brief The work on the entity an address names; the resolver's message as an error when it names none or several. */
		template< typename work_t >
		[[nodiscard]]
		CommandResult
		onEntity (const Scene & scene, const std::string & address, work_t && work)
		{
			std::shared_ptr< AbstractEntity > entity;

			if ( std::string error; !Component::resolveEntity(scene, address, entity, error) )
			{
				return CommandResult::error(std::move(error));
			}

			return work(entity);
		}
	}

	void
	Manager::bindEntityListingCommands ()
	{
		this->bindCommand("listEntities",
			"Lists the entities of the ACTIVE scene as JSON: every node (whole hierarchy, with its parent) and static entity, with its ADDRESS (what the component commands take as `entity`: the name when unique, else the shortest unique path suffix Parent/Child) and its components (name and type).",
			CommandHint::ReadOnly,
			[this] {
				return this->onExclusiveActiveScene([] (Scene & scene) {
					return CommandResult::json(listEntitiesOf(scene));
				});
			});

		this->bindCommand("listEntityComponents", "Lists the components of one entity of the ACTIVE scene as JSON (name and type): the names the component commands take.", CommandHint::ReadOnly,
			[this] (const std::string & address) {
				return this->onExclusiveActiveScene([&address] (Scene & scene) {
					return onEntity(scene, address, [] (const std::shared_ptr< AbstractEntity > & entity) {
						std::string json;
						appendComponents(json, *entity);

						return CommandResult::json(std::move(json));
					});
				});
			},
			entityAddressParameter());

		this->bindCommand("highlightEntity", "Outlines ONE entity of the ACTIVE scene (the selection outline: full where visible, dimmed where hidden), replacing the highlighted set.", CommandHint::Idempotent,
			[this] (const std::string & address) {
				return this->onExclusiveActiveScene([&address] (Scene & scene) {
					return onEntity(scene, address, [&] (const std::shared_ptr< AbstractEntity > & entity) {
						scene.setHighlightedEntity(entity);

						return CommandResult::success("Entity '" + address + "' highlighted.");
					});
				});
			},
			entityAddressParameter());

		this->bindCommand("addHighlight", "Adds an entity of the ACTIVE scene to the highlighted set (one outline style for the whole set).", CommandHint::Idempotent,
			[this] (const std::string & address) {
				return this->onExclusiveActiveScene([&address] (Scene & scene) {
					return onEntity(scene, address, [&] (const std::shared_ptr< AbstractEntity > & entity) {
						return scene.addHighlightedEntity(entity)
							? CommandResult::success("Entity '" + address + "' added to the highlight.")
							: CommandResult::success("Entity '" + address + "' was already highlighted.");
					});
				});
			},
			entityAddressParameter());

		this->bindCommand("removeHighlight", "Removes an entity of the ACTIVE scene from the highlighted set.", CommandHint::Idempotent,
			[this] (const std::string & address) {
				return this->onExclusiveActiveScene([&address] (Scene & scene) {
					return onEntity(scene, address, [&] (const std::shared_ptr< AbstractEntity > & entity) {
						return scene.removeHighlightedEntity(entity)
							? CommandResult::success("Entity '" + address + "' removed from the highlight.")
							: CommandResult::success("Entity '" + address + "' was not highlighted.");
					});
				});
			},
			entityAddressParameter());

		this->bindCommand("clearHighlight", "Removes the selection outline of the ACTIVE scene (empties the highlighted set).", CommandHint::Idempotent,
			[this] {
				return this->onExclusiveActiveScene([] (Scene & scene) {
					scene.clearHighlightedEntities();

					return CommandResult::success("Highlight cleared.");
				});
			});

		this->bindCommand("getHighlights", "Returns the addresses of the highlighted entities of the ACTIVE scene, as a JSON array (in the order they were added).", CommandHint::ReadOnly,
			[this] {
				return this->onExclusiveActiveScene([] (Scene & scene) {
					const auto addresses = Component::entityAddresses(scene);
					Json::Value list{Json::arrayValue};

					for ( const auto & entity : scene.highlightedEntities() )
					{
						const auto address = addresses.find(entity.get());
						/* An entity highlighted but no longer in the tree goes by its name. */
						list.append(address != addresses.end() ? address->second : entity->name());
					}

					return CommandResult::json(Base::FastJSON::stringify(list));
				});
			});

		this->bindCommand("setHighlightStyle", "Sets the look of the selection outline (engine-wide).", CommandHint::Idempotent,
			[this] (float red, float green, float blue, float width, float hiddenOpacity) {
				auto * renderer = m_resourceManager.graphicsRenderer();

				if ( renderer == nullptr )
				{
					return CommandResult::error("There is no renderer to draw the selection outline !");
				}

				/* The outline clamps each value to its range. */
				auto & outline = renderer->selectionOutline();
				outline.setColor(red, green, blue);
				outline.setWidth(width);
				outline.setHiddenOpacity(hiddenOpacity);

				return CommandResult::success("Highlight style set.");
			},
			Parameter{"red", "Displayed (sRGB) red, 0-1."},
			Parameter{"green", "Displayed (sRGB) green, 0-1."},
			Parameter{"blue", "Displayed (sRGB) blue, 0-1."},
			Parameter{"width", "The line width, in pixels (1-8)."},
			Parameter{"hiddenOpacity", "The opacity where the entity is hidden behind other geometry, 0-1 (0 = visible parts only, 1 = x-ray)."});
	}
}
