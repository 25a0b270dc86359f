#include "Manager.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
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

		/**
		 * @brief Appends the entity's components in its order, each {"name", "type"}, comma separated, without the
		 * brackets, the given text before the first; whether the entity held any.
		 */
		bool
		appendComponentItems (std::string & json, const AbstractEntity & entity, std::string_view beforeFirst = {})
		{
			constexpr std::string_view FirstName{R"({"name":)"};
			constexpr std::string_view NextName{R"(,{"name":)"};
			bool first = true;

			/* Read in place: the listing holds the exclusive access, so no component's logic runs meanwhile. */
			entity.forEachComponent([&json, &first, beforeFirst, FirstName, NextName] (const Component::Abstract & component) {
				if ( first )
				{
					json += beforeFirst;
				}

				json += first ? FirstName : NextName;
				Base::FastJSON::appendQuoted(json, component.name());
				json += R"(,"type":)";
				Base::FastJSON::appendQuoted(json, component.getComponentType());
				json += '}';
				first = false;
			});

			return !first;
		}

		/** @brief Appends the entity's components in its order as a JSON array, each {"name", "type"}. */
		void
		appendComponents (std::string & json, const AbstractEntity & entity)
		{
			json += '[';
			static_cast< void >(appendComponentItems(json, entity));
			json += ']';
		}

		constexpr std::string_view ComponentsMember{R"(,"components":[)"};
		constexpr std::string_view NodeKind{R"(],"kind":"node","name":)"};
		constexpr std::string_view StaticEntityKind{R"(],"kind":"staticEntity","name":)"};
		constexpr std::string_view ParentMember{R"(,"parent":)"};

		/** @brief The openings of the listing's first object and of each next one, which closes the one before. */
		constexpr std::string_view FirstOpening{R"([{"address":)"};
		constexpr std::string_view NextOpening{R"(},{"address":)"};
		constexpr size_t MaxOpening{std::max(FirstOpening.size(), NextOpening.size())};

		/** @brief Writes a piece of constant text at output; returns the end of what it wrote. */
		char *
		writePiece (char * output, std::string_view piece) noexcept
		{
			std::memcpy(output, piece.data(), piece.size());

			return output + piece.size();
		}

		/**
		 * @brief An entity object of short plain texts (most of them) gathered whole in a buffer, then appended at
		 * once: the pieces before the components, and those after. Empty when a text is long or needs an escape.
		 */
		class GatheredEntityObject final
		{
			public:

				GatheredEntityObject (std::string_view opening, const Component::AddressedEntity & addressed) noexcept
				{
					using Base::FastJSON::writePlainQuoted;

					auto * output = writePiece(m_bytes.data(), opening);

					if ( output = writePlainQuoted(output, addressed.address); output == nullptr )
					{
						return;
					}

					output = writePiece(output, ComponentsMember);
					m_componentsAt = static_cast< size_t >(output - m_bytes.data());
					output = writePiece(output, addressed.isNode ? NodeKind : StaticEntityKind);

					if ( output = writePlainQuoted(output, addressed.name); output == nullptr )
					{
						return;
					}

					if ( addressed.parent != nullptr )
					{
						output = writePiece(output, ParentMember);

						if ( output = writePlainQuoted(output, addressed.parentName); output == nullptr )
						{
							return;
						}
					}

					m_size = static_cast< size_t >(output - m_bytes.data());
				}

				/** @brief Whether every text was short and plain: the object is whole. */
				[[nodiscard]]
				bool
				isWhole () const noexcept
				{
					return m_size != 0;
				}

				/** @brief The pieces before the components. */
				[[nodiscard]]
				std::string_view
				head () const noexcept
				{
					return {m_bytes.data(), m_componentsAt};
				}

				/** @brief The pieces after the components. */
				[[nodiscard]]
				std::string_view
				tail () const noexcept
				{
					return {m_bytes.data() + m_componentsAt, m_size - m_componentsAt};
				}

				/** @brief The whole object, for an entity without components. */
				[[nodiscard]]
				std::string_view
				whole () const noexcept
				{
					return {m_bytes.data(), m_size};
				}

			private:

				/* The opening, the quoted texts at their longest and the constant pieces. */
				static constexpr size_t Room{MaxOpening + 3 * (Base::FastJSON::PlainQuotedLimit + 2) + ComponentsMember.size() + StaticEntityKind.size() + ParentMember.size()};

				std::array< char, Room > m_bytes;
				size_t m_componentsAt{0};
				size_t m_size{0};
		};

		/**
		 * @brief Appends the listing's object of one entity ("parent" for a node under another node), all but its
		 * closing brace, which the next object's opening or the listing's end writes with its own text. An object of
		 * short plain texts is gathered first and appended in one piece (two around its components); any other is
		 * appended piece by piece at their known lengths.
		 */
		void
		appendEntityObject (std::string & json, std::string_view opening, const Component::AddressedEntity & addressed)
		{
			if ( const GatheredEntityObject gathered{opening, addressed}; gathered.isWhole() )
			{
				/* The head goes out before the first component, so that an entity without any takes one append. */
				const bool withComponents = appendComponentItems(json, addressed.entity, gathered.head());
				json += withComponents ? gathered.tail() : gathered.whole();

				return;
			}

			json += opening;
			Base::FastJSON::appendQuoted(json, addressed.address);
			json += ComponentsMember;
			static_cast< void >(appendComponentItems(json, addressed.entity));
			json += addressed.isNode ? NodeKind : StaticEntityKind;
			Base::FastJSON::appendQuoted(json, addressed.name);

			if ( addressed.parent != nullptr )
			{
				json += ParentMember;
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
				appendEntityObject(json, first ? FirstOpening : NextOpening, addressed);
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
