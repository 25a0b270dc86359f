#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Abstract.hpp"
#include "Base/Math/CurveShape.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"
#include "Graphics/RenderableInstance/PathPoints.hpp"
#include "Scenes/RenderStateSlotCount.hpp"

namespace Ovl::Graphics::Material
{
	class Interface;
}

namespace Ovl::Graphics::RenderableInstance
{
	class Unique;
}

namespace Ovl::Resources
{
	class AbstractServiceProvider;
}

namespace Ovl::Scenes
{
	class AbstractEntity;
}

namespace Ovl::Scenes::Component
{
	/**
	 * @brief The curve of a ribbon component (a path, a beam): its shape, its chord tolerance and its tessellated
	 * polyline, replaced together so that a refused curve leaves the three as they were.
	 * @note Not synchronised: the owning component serialises its edits (logics thread, or exclusive scene access).
	 */
	class RibbonCurve final
	{
		public:

			using Vector3 = Base::Math::Vector< 3, float >;
			using Vector4 = Base::Math::Vector< 4, float >;
			using Box = Base::Math::Space3D::AACuboid< float >;
			using Sphere = Base::Math::Space3D::Sphere< float >;

			/** @brief The most points a tessellated polyline may hold (each costs a copy per render slot and on the GPU). */
			static constexpr size_t MaximumPoints{size_t{1} << 20U};

			/** @brief The smallest chord tolerance kept. */
			static constexpr float MinimumTolerance{0.00001F};

			/** @brief Whether a coordinate of the points is NaN or infinite. */
			[[nodiscard]]
			static bool hasNonFinite (std::span< const Vector3 > points) noexcept;

			[[nodiscard]] const Base::Math::CurveShape & shape () const noexcept { return m_shape; }
			[[nodiscard]] float tolerance () const noexcept { return m_tolerance; }
			[[nodiscard]] const std::vector< Vector3 > & polyline () const noexcept { return m_polyline; }

			/**
			 * @brief Tessellates a shape at a tolerance (raised to MinimumTolerance) and keeps the three.
			 * @return false, with an error under the tag naming the owner, when the polyline would pass MaximumPoints:
			 * the previous shape, tolerance and polyline are kept.
			 */
			bool assign (Base::Math::CurveShape shape, float tolerance, const char * tag, const std::string & owner);

			/** @brief The polyline's points with, in w, the length from the first point (0 there). */
			[[nodiscard]]
			static std::vector< Vector4 > withLengths (std::span< const Vector3 > points);

			/** @brief The box of the points widened by the margin on every side; the empty box without points. */
			[[nodiscard]]
			static Box boundsOf (std::span< const Vector3 > points, float margin) noexcept;

			/**
			 * @brief Stores a new box and its sphere (centre of the box, half its diagonal) unless the stored box is valid
			 * and none of its six bounds moved by more than 2^-23. @return true when they were stored.
			 */
			static bool replaceBounds (Box & box, Sphere & sphere, const Box & candidate) noexcept;

		private:

			Base::Math::CurveShape m_shape;
			std::vector< Vector3 > m_polyline;
			float m_tolerance{0.01F};
	};

	/**
	 * @brief The resources a ribbon component draws with: the given provider when it has a renderer, else the resource
	 * manager of the entity's scene's renderer when both run; null when neither can draw.
	 */
	[[nodiscard]]
	Resources::AbstractServiceProvider * ribbonResources (AbstractEntity & entity, Resources::AbstractServiceProvider * resources) noexcept;

	/**
	 * @brief The material of a ribbon component, created through its container under a name of its own; empty without
	 * resources (a warning under the tag) or when the creation fails (an error).
	 */
	template< typename material_t >
	[[nodiscard]]
	std::shared_ptr< material_t > createRibbonMaterial (Resources::AbstractServiceProvider * resources, const AbstractEntity & entity, const std::string & componentName, const char * tag);

	/**
	 * @brief The instance drawing a ribbon of that material (the geometry and the renderable made under the
	 * component's own names), sharing the path points; empty, with an error trace, when one of them cannot be made.
	 */
	[[nodiscard]]
	std::shared_ptr< Graphics::RenderableInstance::Unique > createRibbonInstance (Resources::AbstractServiceProvider * resources, const AbstractEntity & entity, const std::string & componentName, const char * tag, const std::shared_ptr< Graphics::Material::Interface > & material, const std::shared_ptr< Graphics::RenderableInstance::PathPoints > & pathPoints);

	/**
	 * @brief The base of the components drawn as a ribbon along a curve of their entity's space (paths, beams): the
	 * curve and its setters, the shown flag, the render-state revision that the three slots of the path points compare,
	 * the bounds, and the instance that stages those points.
	 * @note Setters run on the logics thread or under the scene's exclusive access; publishStateForRendering on the
	 * logics thread; the rendering thread reads only the slot it renders. A non-finite value is refused through
	 * traceNonFiniteValue (the setter's name traced); a curve whose polyline would hold more than
	 * RibbonCurve::MaximumPoints points is refused with an error and the previous curve kept.
	 */
	class AbstractRibbon : public Abstract
	{
		public:

			OVL_DECLARE_CLASS_IDENTITY("AbstractRibbon", Abstract);

			using Vector3 = Base::Math::Vector< 3, float >;
			using Vector4 = Base::Math::Vector< 4, float >;

			[[nodiscard]]
			std::shared_ptr< Graphics::RenderableInstance::Abstract > getRenderableInstance () const noexcept override;

			/** @brief What the ribbon covers (updated with its points); empty before its first points. */
			[[nodiscard]] Base::Math::Space3D::AACuboid< float > renderBoundingBox () const noexcept override { return m_boundingBox; }
			[[nodiscard]] Base::Math::Space3D::Sphere< float > renderBoundingSphere () const noexcept override { return m_boundingSphere; }

			/** @brief Nothing to copy: the instance reads the entity's published frame at draw time. */
			void move (const Base::Math::CartesianFrame< float > & /*worldCoordinates*/) noexcept override { }

			/**
			 * @brief Follows the material first (its style changes the bounds, and what a path's slots hold), then writes
			 * the slot (taken modulo 3) unless it holds the current revision.
			 */
			void publishStateForRendering (uint32_t slot) noexcept final;

			/*
			 * The curve: each replaces it, tessellates it again and rebuilds what follows; an empty list is taken. Each
			 * returns false, the previous curve kept, when it refuses (a non-finite value, or a polyline past
			 * RibbonCurve::MaximumPoints points).
			 */

			bool setPolyline (std::span< const Vector3 > points, bool closed) noexcept;
			bool setUniformBSpline (std::span< const Vector3 > points, bool closed) noexcept;
			/** @brief The tension is clamped to 0..1. */
			bool setCatmullRom (std::span< const Vector3 > points, bool closed, float tension) noexcept;

			/** @brief The chord tolerance, at least 0.00001; the curve is tessellated again. False, nothing changed, when refused. */
			bool setTolerance (float tolerance) noexcept;

			/** @brief Shows or hides the ribbon; the revision moves only when the flag changes. */
			void setEnabled (bool state) noexcept;

			[[nodiscard]] Base::Math::CurveKind kind () const noexcept { return m_curve.shape().kind; }
			[[nodiscard]] bool isClosed () const noexcept { return m_curve.shape().closed; }
			[[nodiscard]] bool isEnabled () const noexcept { return m_enabled; }
			[[nodiscard]] float tolerance () const noexcept { return m_curve.tolerance(); }
			/** @brief The points the curve was given, in the entity's space (the anchors of a Bezier path). */
			[[nodiscard]] const std::vector< Vector3 > & sourcePoints () const noexcept { return m_curve.shape().points; }
			/** @brief The counter the slots compare: 1 after construction. */
			[[nodiscard]] uint64_t renderStateRevision () const noexcept { return m_revision; }
			/** @brief The slots the instance stages (present with or without an instance). */
			[[nodiscard]] const std::shared_ptr< Graphics::RenderableInstance::PathPoints > & pathPoints () const noexcept { return m_pathPoints; }

		protected:

			using Slot = Graphics::RenderableInstance::PathPoints::Slot;

			AbstractRibbon (std::string name, AbstractEntity & parentEntity) noexcept;

			/** @brief The instance, made by the derived class once its material exists. */
			void setInstance (std::shared_ptr< Graphics::RenderableInstance::Unique > instance) noexcept { m_instance = std::move(instance); }

			/** @brief Takes a shape at a tolerance; false (the refusal traced, nothing changed) when it is too large. */
			[[nodiscard]] bool assignCurve (Base::Math::CurveShape shape, float tolerance) noexcept;

			/** @brief assignCurve(), then onCurveChanged() when taken; whether it was taken. */
			bool replaceCurve (Base::Math::CurveShape shape, float tolerance) noexcept;

			[[nodiscard]] const RibbonCurve & curve () const noexcept { return m_curve; }

			/** @brief The slots have something new to copy. */
			void bumpRevision () noexcept { ++m_revision; }

			/** @brief Stores the box of the points widened by the margin and notifies ComponentBoundsModified when it moved. */
			void updateBoundsOf (std::span< const Vector3 > points, float margin) noexcept;

			/** @brief After a new curve (or tolerance) was taken: rebuild what follows it and move the revision. */
			virtual void onCurveChanged () noexcept = 0;

			/** @brief Fills a slot that is behind the revision; the points stay empty while the ribbon is hidden. */
			virtual void writeSlot (Slot & slot, bool shown) const noexcept = 0;

			/** @brief Catches up with a material changed by its own setters (the console's), before a publication. */
			virtual void followMaterial () noexcept = 0;

		private:

			/** @brief Checks the points (refused with the setter's name), then replaces the curve at the current tolerance; whether it was taken. */
			bool takePoints (const char * setterName, std::span< const Vector3 > points, Base::Math::CurveShape shape) noexcept;

			RibbonCurve m_curve;
			std::shared_ptr< Graphics::RenderableInstance::PathPoints > m_pathPoints;
			std::shared_ptr< Graphics::RenderableInstance::Unique > m_instance;
			Base::Math::Space3D::AACuboid< float > m_boundingBox{Base::Math::Space3D::AACuboid< float >::empty()};
			Base::Math::Space3D::Sphere< float > m_boundingSphere{};
			uint64_t m_revision{1};
			std::array< uint64_t, RenderStateSlotCount > m_slotRevisions{};
			bool m_enabled{true};
	};
}
