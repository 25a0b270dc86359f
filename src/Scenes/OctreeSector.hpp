#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Base/Math/Space3D/OverlapTests.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/Severity.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes
{
	template< typename element_t, bool enable_volume >
	class OctreeSector;

	/**
	 * @brief Where an element is stored in each of the two octrees of its scene (rendering, physics): the sector that
	 * holds it and its index in that sector's list, so that erasing and re-homing it never search a tree.
	 * @note The element keeps one as a member and hands it out through octreeLinks(); only the sectors write it, each
	 * tree's link under that tree's lock. A copy starts unlinked (a copied element is in no tree).
	 */
	template< typename element_t >
	class OctreeLinks final
	{
		public:

			OctreeLinks () noexcept = default;

			OctreeLinks (const OctreeLinks & /*copy*/) noexcept { }

			OctreeLinks &
			operator= (const OctreeLinks & /*copy*/) noexcept
			{
				return *this;
			}

			~OctreeLinks () = default;

			/** @brief The sector holding the element in the tree of this kind, or null. Under that tree's lock. */
			template< bool enable_volume >
			[[nodiscard]]
			const OctreeSector< element_t, enable_volume > *
			sector () const noexcept
			{
				return this->template link< enable_volume >().sector;
			}

		private:

			friend class OctreeSector< element_t, false >;
			friend class OctreeSector< element_t, true >;

			template< bool enable_volume >
			struct Link
			{
				OctreeSector< element_t, enable_volume > * sector{nullptr};
				size_t index{0};
			};

			template< bool enable_volume >
			Link< enable_volume > &
			link () noexcept
			{
				if constexpr ( enable_volume )
				{
					return m_physics;
				}
				else
				{
					return m_rendering;
				}
			}

			template< bool enable_volume >
			const Link< enable_volume > &
			link () const noexcept
			{
				if constexpr ( enable_volume )
				{
					return m_physics;
				}
				else
				{
					return m_rendering;
				}
			}

			Link< false > m_rendering;
			Link< true > m_physics;
	};

	/** @brief What both octrees read of an element: its name (for the traces), its world frame and its links. */
	template< typename element_t >
	concept OctreeElement = requires (element_t & element, const element_t & constElement)
	{
		{ constElement.name() } -> std::convertible_to< std::string_view >;
		{ constElement.getWorldCoordinates().position() } -> std::convertible_to< Base::Math::Vector< 3, float > >;
		{ element.octreeLinks() } -> std::same_as< OctreeLinks< element_t > & >;
	};

	/** @brief An element of the rendering octree: placed by its world render box, or by its position when that box is not valid. */
	template< typename element_t >
	concept RenderingOctreeElement = OctreeElement< element_t > && requires (const element_t & element)
	{
		{ element.getWorldRenderBoundingBox() } -> std::convertible_to< Base::Math::Space3D::AACuboid< float > >;
	};

	/**
	 * @brief An element of the physics octree: placed by the world box of its collision model at its world frame
	 * (model types other than 0, the point), or by its position without a model.
	 */
	template< typename element_t >
	concept PhysicsOctreeElement = OctreeElement< element_t > && requires (const element_t & element)
	{
		{ element.hasCollisionModel() } -> std::convertible_to< bool >;
		static_cast< int >(element.collisionModel()->modelType());
		{ element.collisionModel()->getAABB(element.getWorldCoordinates()) } -> std::convertible_to< Base::Math::Space3D::AACuboid< float > >;
	};

	/**
	 * @brief A node of a scene's octree: an axis-aligned cube holding the elements that fit in it whole but in none of
	 * its eight sub-sectors. A leaf holding more elements than its limit splits on the next insertion that reaches it.
	 * The rendering octree (enable_volume false) places elements by their world render box, the physics octree
	 * (enable_volume true) by their collision model's world box; either falls back to the world position as a point.
	 * @note A sector takes no lock: every operation on one tree, its destruction included, runs under the tree
	 * owner's lock. Sectors are always owned through shared pointers (a root by its scene, the others by their parent).
	 * Each element is stored in at most one sector of one tree of each kind, which its links name.
	 */
	template< typename element_t, bool enable_volume >
	class OctreeSector final : public std::enable_shared_from_this< OctreeSector< element_t, enable_volume > >
	{
		public:

			using Box = Base::Math::Space3D::AACuboid< float >;
			using Point = Base::Math::Vector< 3, float >;
			using ElementPointer = std::shared_ptr< element_t >;
			using SubSectors = std::array< std::shared_ptr< OctreeSector >, 8 >;

			static constexpr auto ClassId{"OctreeSector"};
			/** @brief The smallest element limit: a smaller request gives this one. */
			static constexpr size_t MinimumElementLimit{8};
			/** @brief Sectors this many levels below their root never split, so a tree has at most 17 levels. */
			static constexpr size_t MaximumDistance{16};

		private:

			/** @brief Only a sector makes its sub-sectors. */
			struct ChildKey
			{
				explicit ChildKey () = default;
			};

		public:

			/**
			 * @brief A root over the box, an empty leaf. The element limit is raised to 8 when below; automatic removal
			 * collapses sparse sectors that an insertion passes through.
			 */
			OctreeSector (const Box & box, size_t elementLimit, bool automaticRemoval = false) noexcept
				: m_box{box},
				m_elementLimit{std::max(elementLimit, MinimumElementLimit)},
				m_automaticRemoval{automaticRemoval}
			{
				static_assert(enable_volume ? PhysicsOctreeElement< element_t > : RenderingOctreeElement< element_t >, "The element type lacks what this octree reads of its elements.");

				this->computeSplit();
			}

			/** @brief A sub-sector (made by expand()). */
			OctreeSector (ChildKey /*key*/, const std::shared_ptr< OctreeSector > & parent, const Box & box) noexcept
				: m_box{box},
				m_parent{parent},
				m_parentSector{parent.get()},
				m_elementLimit{parent->m_elementLimit},
				m_automaticRemoval{parent->m_automaticRemoval}
			{
				this->computeSplit();
			}

			OctreeSector (const OctreeSector & copy) = delete;
			OctreeSector (OctreeSector && other) = delete;
			OctreeSector & operator= (const OctreeSector & copy) = delete;
			OctreeSector & operator= (OctreeSector && other) = delete;

			/** @brief Releases the elements (their links are cleared) and the subtree; a sub-sector held elsewhere becomes a root. */
			~OctreeSector ()
			{
				for ( const auto & element : m_elements )
				{
					auto & link = linkOf(*element);

					if ( link.sector == this )
					{
						link = {};
					}
				}

				for ( const auto & subSector : m_subSectors )
				{
					if ( subSector != nullptr )
					{
						subSector->m_parentSector = nullptr;
					}
				}
			}

			/**
			 * @brief Calls the action with the element's primitive: a box (Box) or a point (Point), see the class.
			 * @return The action's result.
			 */
			template< typename action_t >
			static
			bool
			withPrimitive (const element_t & element, action_t && action)
			{
				if constexpr ( enable_volume )
				{
					if ( element.hasCollisionModel() )
					{
						const auto * model = element.collisionModel();

						if ( model != nullptr && static_cast< int >(model->modelType()) != 0 )
						{
							/* Used as it comes: an invalid box is refused by the insertion. */
							const Box box = model->getAABB(element.getWorldCoordinates());

							return action(box);
						}
					}
				}
				else
				{
					const Box box = element.getWorldRenderBoundingBox();

					if ( box.isValid() )
					{
						return action(box);
					}
				}

				const Point point = element.getWorldCoordinates().position();

				return action(point);
			}

			/**
			 * @brief Stores the element in the deepest sector of this subtree that holds its primitive whole, splitting
			 * the full leaves on the way. An element stored elsewhere (in this tree or in another of its kind) is moved.
			 * @return False for a null element, a primitive that does not meet this sector's box (nothing changes) or an
			 * element already stored where the descent ends.
			 */
			bool
			insert (const ElementPointer & element)
			{
				if ( element == nullptr )
				{
					return false;
				}

				return withPrimitive(*element, [&] (const auto & primitive) {
					return this->insertWithPrimitive(element, primitive);
				});
			}

			/** @brief insert() with a primitive already computed (Box or Point). */
			template< typename primitive_t >
			requires std::same_as< primitive_t, Box > || std::same_as< primitive_t, Point >
			bool
			insertWithPrimitive (const ElementPointer & element, const primitive_t & primitive)
			{
				if ( element == nullptr )
				{
					return false;
				}

				OctreeSector * target = this->descend(primitive, nullptr);

				return target != nullptr && target->adopt(element);
			}

			/**
			 * @brief Places an element of this subtree again after it moved or changed, starting from the sector that holds
			 * it: the same tree as erase() then insert(), without searching. An element not stored here is inserted.
			 * @return Whether the element is stored in this subtree afterwards; false (and erased) when its primitive left
			 * this sector's box.
			 */
			bool
			reinsert (const ElementPointer & element)
			{
				if ( element == nullptr )
				{
					return false;
				}

				if ( m_automaticRemoval )
				{
					/* The collapses depend on the subtree counts without the element: take the long way. */
					this->erase(element, false);

					return this->insert(element);
				}

				return withPrimitive(*element, [&] (const auto & primitive) {
					OctreeSector * target = this->descend(primitive, element.get());

					if ( target == nullptr )
					{
						this->erase(element, false);

						return false;
					}

					target->adopt(element);

					return true;
				});
			}

			/**
			 * @brief Removes the element from the sector of this subtree that holds it, read from its links (no search:
			 * it is found however it moved since).
			 * @return True when it was here. An absent element with reportMissing on a root traces a warning.
			 */
			bool
			erase (const ElementPointer & element, bool reportMissing = true)
			{
				if ( element == nullptr )
				{
					return false;
				}

				const auto link = linkOf(*element);

				if ( link.sector != nullptr && link.sector->isWithin(this) )
				{
					link.sector->release(link.index);

					return true;
				}

				if ( reportMissing && this->isRoot() )
				{
					Tracer::getInstance().trace(Base::Severity::Warning, ClassId, "Element '" + std::string{std::string_view{element->name()}} + "' is not part of the octree !");
				}

				return false;
			}

			/**
			 * @brief Splits a leaf into its eight sub-sectors and pushes down each element that one of them holds whole
			 * (a sub-sector that overflows splits in turn). An expanded sector is left as it is.
			 * @note Throws std::bad_weak_ptr when the sector is not owned by a shared pointer.
			 */
			void
			expand ()
			{
				if ( m_expanded )
				{
					return;
				}

				const auto self = this->shared_from_this();

				for ( size_t slot = 0; slot < m_subSectors.size(); ++slot )
				{
					m_subSectors[slot] = std::make_shared< OctreeSector >(ChildKey{}, self, this->subSectorBox(slot));
				}

				m_expanded = true;

				/* From the back: a removal moves the last element, already visited, into the freed place. */
				for ( size_t index = m_elements.size(); index-- > 0; )
				{
					const ElementPointer element = m_elements[index];

					withPrimitive(*element, [&] (const auto & primitive) {
						OctreeSector * child = this->childFullyContaining(primitive);

						if ( child != nullptr )
						{
							OctreeSector * target = child->descend(primitive, nullptr);

							if ( target != nullptr )
							{
								target->adopt(element);
							}
						}

						return true;
					});
				}
			}

			/** @brief Moves every element of the subtree into this sector and drops the sub-sectors. */
			void
			collapse ()
			{
				if ( !m_expanded )
				{
					return;
				}

				for ( const auto & subSector : m_subSectors )
				{
					subSector->forEachSector([this] (OctreeSector & sector) {
						for ( auto & element : sector.m_elements )
						{
							linkOf(*element) = {this, m_elements.size()};
							m_elements.push_back(std::move(element));
						}

						sector.m_elements.clear();
						sector.m_subtreeElementCount = 0;
					});
				}

				for ( auto & subSector : m_subSectors )
				{
					subSector->m_parentSector = nullptr;
					subSector.reset();
				}

				m_expanded = false;
			}

			/**
			 * @brief Pre-expands depth levels below this sector (no deeper than the depth limit).
			 * @note Refused with a warning when automatic removal is on (the next insertion would collapse them).
			 */
			void
			reserve (size_t depth)
			{
				if ( m_automaticRemoval )
				{
					Tracer::getInstance().trace(Base::Severity::Warning, ClassId, "Automatic empty subsectors removal is enabled !");

					return;
				}

				this->reserveLevels(depth, this->getDistance());
			}

			/** @brief Null for a leaf; else the first sub-sector in slot order that holds the box whole (a valid box) or the point (closed box). */
			[[nodiscard]]
			OctreeSector *
			childFullyContaining (const Box & box) const noexcept
			{
				return m_expanded && box.isValid() ? this->subSectorHolding(box.minimum, box.maximum) : nullptr;
			}

			[[nodiscard]]
			OctreeSector *
			childFullyContaining (const Point & point) const noexcept
			{
				return m_expanded ? this->subSectorHolding(point, point) : nullptr;
			}

			/** @brief True when the box is valid and lies inside this sector's closed box. */
			[[nodiscard]]
			bool
			isFullyContaining (const Box & box) const noexcept
			{
				if ( !box.isValid() )
				{
					return false;
				}

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					if ( !(box.minimum[axis] >= m_box.minimum[axis] && box.maximum[axis] <= m_box.maximum[axis]) )
					{
						return false;
					}
				}

				return true;
			}

			/** @brief The number of ancestors: 0 for a root. */
			[[nodiscard]]
			size_t
			getDistance () const noexcept
			{
				size_t distance = 0;

				for ( const OctreeSector * sector = m_parentSector; sector != nullptr; sector = sector->m_parentSector )
				{
					++distance;
				}

				return distance;
			}

			/** @brief 0 for a leaf, else 1 + the largest depth of the sub-sectors. */
			[[nodiscard]]
			size_t
			getDepth () const noexcept
			{
				size_t deepest = 0;

				if ( m_expanded )
				{
					for ( const auto & subSector : m_subSectors )
					{
						deepest = std::max(deepest, subSector->getDepth() + 1);
					}
				}

				return deepest;
			}

			/** @brief This sector and every sector below it. */
			[[nodiscard]]
			size_t
			getSectorCount () const noexcept
			{
				size_t count = 1;

				if ( m_expanded )
				{
					for ( const auto & subSector : m_subSectors )
					{
						count += subSector->getSectorCount();
					}
				}

				return count;
			}

			/** @brief The elements of this sector and of its whole subtree (kept up to date: no walk). */
			[[nodiscard]]
			size_t subtreeElementCount () const noexcept { return m_subtreeElementCount; }

			/** @brief Adds the elements of this sector and of its whole subtree to the set. */
			void
			gatherElements (std::unordered_set< ElementPointer > & elements) const
			{
				this->forEachElement([&elements] (const ElementPointer & element) {
					elements.insert(element);
				});
			}

			/** @brief Calls the action for this sector's elements, then for each sub-sector in slot order, depth first. */
			template< typename action_t >
			void
			forEachElement (action_t && action) const
			{
				for ( const auto & element : m_elements )
				{
					action(element);
				}

				if ( m_expanded )
				{
					for ( const auto & subSector : m_subSectors )
					{
						subSector->forEachElement(action);
					}
				}
			}

			/* Read access for the walks of the render lists and of the collision pass. */

			[[nodiscard]]
			const Box & box () const noexcept { return m_box; }

			/** @brief The parent sector, null for a root. */
			[[nodiscard]]
			std::shared_ptr< OctreeSector > parent () const noexcept { return m_parentSector != nullptr ? m_parent.lock() : nullptr; }

			/** @brief True without a living parent. */
			[[nodiscard]]
			bool isRoot () const noexcept { return m_parentSector == nullptr; }

			[[nodiscard]]
			bool isExpanded () const noexcept { return m_expanded; }

			/** @brief The elements stored in this sector itself (not in its sub-sectors), in no particular order. */
			[[nodiscard]]
			std::span< const ElementPointer > elements () const noexcept { return m_elements; }

			/** @brief The eight sub-sectors by slot (bit 2: lower half in X, bit 1 in Y, bit 0 in Z); all empty for a leaf. */
			[[nodiscard]]
			const SubSectors & subSectors () const noexcept { return m_subSectors; }

			[[nodiscard]]
			size_t elementLimit () const noexcept { return m_elementLimit; }

			[[nodiscard]]
			bool isAutomaticRemovalEnabled () const noexcept { return m_automaticRemoval; }

		private:

			using Link = typename OctreeLinks< element_t >::template Link< enable_volume >;

			static
			Link &
			linkOf (element_t & element) noexcept
			{
				return element.octreeLinks().template link< enable_volume >();
			}

			/** @brief The split planes: the centre and the lower sub-sectors' minimum, per axis. */
			void
			computeSplit () noexcept
			{
				for ( size_t axis = 0; axis < 3; ++axis )
				{
					const float half = (m_box.maximum[axis] - m_box.minimum[axis]) * 0.5F;

					m_centre[axis] = m_box.maximum[axis] - half;
					m_lowerMinimum[axis] = m_centre[axis] - half;
				}
			}

			[[nodiscard]]
			Box
			subSectorBox (size_t slot) const noexcept
			{
				Box box;

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					const bool lower = ((slot >> (2 - axis)) & 1U) != 0;

					box.maximum[axis] = lower ? m_centre[axis] : m_box.maximum[axis];
					box.minimum[axis] = lower ? m_lowerMinimum[axis] : m_centre[axis];
				}

				return box;
			}

			/**
			 * @brief The first sub-sector in slot order whose closed box holds [minimum, maximum]: on each axis the upper
			 * half when it fits there, else the lower half when it fits there.
			 */
			[[nodiscard]]
			OctreeSector *
			subSectorHolding (const Point & minimum, const Point & maximum) const noexcept
			{
				size_t slot = 0;

				for ( size_t axis = 0; axis < 3; ++axis )
				{
					if ( minimum[axis] >= m_centre[axis] && maximum[axis] <= m_box.maximum[axis] )
					{
						continue;
					}

					if ( maximum[axis] <= m_centre[axis] && minimum[axis] >= m_lowerMinimum[axis] )
					{
						slot |= size_t{1} << (2 - axis);

						continue;
					}

					return nullptr;
				}

				return m_subSectors[slot].get();
			}

			/**
			 * @brief The sector of this subtree where the primitive is to be stored, splitting the full leaves and, with
			 * automatic removal, collapsing the sparse sectors on the way; null when it does not meet this sector's box.
			 * @param resident An element being re-homed: not counted in the leaf that holds it.
			 */
			template< typename primitive_t >
			OctreeSector *
			descend (const primitive_t & primitive, element_t * resident)
			{
				if ( !Base::Math::Space3D::isColliding(primitive, m_box) )
				{
					return nullptr;
				}

				OctreeSector * sector = this;
				size_t distance = this->getDistance();

				while ( true )
				{
					if ( !sector->m_expanded )
					{
						size_t count = sector->m_elements.size();

						if ( resident != nullptr && linkOf(*resident).sector == sector )
						{
							--count;
						}

						if ( count <= sector->m_elementLimit || distance >= MaximumDistance )
						{
							return sector;
						}

						sector->expand();
					}
					else if ( sector->m_automaticRemoval && sector->m_subtreeElementCount < sector->m_elementLimit / 2 )
					{
						sector->collapse();

						return sector;
					}

					OctreeSector * child = sector->childFullyContaining(primitive);

					if ( child == nullptr )
					{
						return sector;
					}

					sector = child;
					++distance;
				}
			}

			/** @brief Stores the element here, taking it from the sector that held it. @return False when it was here already. */
			bool
			adopt (const ElementPointer & element)
			{
				auto & link = linkOf(*element);

				if ( link.sector == this )
				{
					return false;
				}

				if ( link.sector != nullptr )
				{
					link.sector->release(link.index);
				}

				link = {this, m_elements.size()};
				m_elements.push_back(element);

				for ( OctreeSector * sector = this; sector != nullptr; sector = sector->m_parentSector )
				{
					++sector->m_subtreeElementCount;
				}

				return true;
			}

			/** @brief Removes the element at the index (the last one takes its place) and clears its link. */
			void
			release (size_t index) noexcept
			{
				linkOf(*m_elements[index]) = {};

				if ( index + 1 != m_elements.size() )
				{
					m_elements[index] = std::move(m_elements.back());
					linkOf(*m_elements[index]).index = index;
				}

				m_elements.pop_back();

				for ( OctreeSector * sector = this; sector != nullptr; sector = sector->m_parentSector )
				{
					--sector->m_subtreeElementCount;
				}
			}

			/** @brief True when this sector is the ancestor or lies below it. */
			[[nodiscard]]
			bool
			isWithin (const OctreeSector * ancestor) const noexcept
			{
				for ( const OctreeSector * sector = this; sector != nullptr; sector = sector->m_parentSector )
				{
					if ( sector == ancestor )
					{
						return true;
					}
				}

				return false;
			}

			void
			reserveLevels (size_t depth, size_t distance)
			{
				if ( depth == 0 || distance >= MaximumDistance )
				{
					return;
				}

				this->expand();

				for ( const auto & subSector : m_subSectors )
				{
					subSector->reserveLevels(depth - 1, distance + 1);
				}
			}

			template< typename action_t >
			void
			forEachSector (action_t && action)
			{
				action(*this);

				if ( m_expanded )
				{
					for ( const auto & subSector : m_subSectors )
					{
						subSector->forEachSector(action);
					}
				}
			}

			Box m_box;
			Point m_centre;
			Point m_lowerMinimum;
			std::weak_ptr< OctreeSector > m_parent;
			/* The same parent, for the climbs; cleared by the parent's destructor. */
			OctreeSector * m_parentSector{nullptr};
			SubSectors m_subSectors{};
			std::vector< ElementPointer > m_elements;
			size_t m_subtreeElementCount{0};
			size_t m_elementLimit;
			bool m_automaticRemoval;
			bool m_expanded{false};
	};
}
