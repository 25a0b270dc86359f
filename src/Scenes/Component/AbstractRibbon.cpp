/*
 * Turns curve points into the data and resources a ribbon is drawn from. A setter builds a shape,
 * takePoints() checks it, RibbonCurve::assign() tessellates and stores it, and onCurveChanged()
 * lets the derived class rebuild what depends on it. Changes reach the renderer through a revision
 * counter: publishStateForRendering() rewrites a slot of the shared path points only when that
 * slot lags behind. The free functions find a resource provider, then create the material, and
 * from it the instance that shares those path points; without a provider or a material no instance
 * is made.
 */
#include "AbstractRibbon.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "Graphics/Geometry/PulledVertexResource.hpp"
#include "Graphics/Material/BeamResource.hpp"
#include "Graphics/Material/PathResource.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Graphics/Renderable/MeshResource.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/RenderableInstance/PathPoints.hpp"
#include "Graphics/RenderableInstance/Unique.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Resources/Container.hpp"
#include "Resources/Manager.hpp"
#include "Scenes/AbstractEntity.hpp"
#include "Scenes/Scene.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		/** @brief Bounds closer than this are the same bounds. */
		constexpr float BoundsTolerance{1.1920929e-7F};

		/** @brief A resource name of one component, unique in the process (two entities may hold components of one name). */
		[[nodiscard]]
		std::string
		resourceName (const AbstractEntity & entity, const std::string & componentName, const char * kind)
		{
			// Relaxed ordering is enough because only the uniqueness of the number matters, not
			// its order against other memory. A name reads like "RibbonMesh:door/laser#4".
			static std::atomic_uint64_t s_serial{0};

			return std::string{kind} + ":" + entity.name() + "/" + componentName + "#" + std::to_string(s_serial.fetch_add(1, std::memory_order_relaxed));
		}

		/** @brief A code-built resource of that exact name; null when the container answers another (its default). */
		template< typename resource_t, typename loader_t >
		[[nodiscard]]
		std::shared_ptr< resource_t >
		createResource (Resources::AbstractServiceProvider & resources, const std::string & name, loader_t loader)
		{
			auto * container = resources.container< resource_t >();

			if ( container == nullptr )
			{
				return {};
			}

			auto resource = container->getOrCreateResource(name, loader);

			if ( resource == nullptr || resource->name() != name )
			{
				return {};
			}

			return resource;
		}
	}

	bool
	RibbonCurve::hasNonFinite (std::span< const Vector3 > points) noexcept
	{
		return std::any_of(points.begin(), points.end(), [] (const Vector3 & point) {
			return !std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]);
		});
	}

	bool
	RibbonCurve::assign (Base::Math::CurveShape shape, float tolerance, const char * tag, const std::string & owner)
	{
		// Zero and negative tolerances end up at the minimum. std::max would return a NaN first
		// argument unchanged, so callers must have refused non-finite tolerances before this
		// point.
		const float kept = std::max(tolerance, MinimumTolerance);

		/* A polyline is as long as its points (plus one when closed); the smooth kinds stop past the limit. */
		if ( shape.kind == Base::Math::CurveKind::Polyline && shape.points.size() > MaximumPoints )
		{
			TraceError{tag} << "'" << owner << "' refused a curve of " << shape.points.size() << " points: a polyline holds " << MaximumPoints << " points at most, the previous curve is kept.";

			return false;
		}

		// The result is checked again because closing can add a point: 1048576 points pass the
		// test above, yet closed they would make 1048577 and be refused below.
		auto polyline = shape.tessellate(kept, MaximumPoints);

		if ( polyline.size() > MaximumPoints )
		{
			TraceError{tag} << "'" << owner << "' refused a curve of " << shape.points.size() << " points at the tolerance " << kept << ": its polyline would hold more than " << MaximumPoints << " points, the previous curve is kept (raise the tolerance or give fewer points).";

			return false;
		}

		// Nothing is stored before both refusals are behind, which keeps the three members
		// consistent. The shape is moved last because the error message above still reads its
		// point count.
		m_shape = std::move(shape);
		m_tolerance = kept;
		m_polyline = std::move(polyline);

		return true;
	}

	std::vector< RibbonCurve::Vector4 >
	RibbonCurve::withLengths (std::span< const Vector3 > points)
	{
		std::vector< Vector4 > result;
		result.reserve(points.size());

		// The sum runs in double so that rounding does not build up over as many as a million
		// short segments; it is narrowed only when stored. Points (0,0,0), (3,4,0), (3,4,2) get
		// the lengths 0, 5 and 7.
		double length = 0.0;

		for ( size_t index = 0; index < points.size(); ++index )
		{
			if ( index > 0 )
			{
				length += static_cast< double >((points[index] - points[index - 1]).length());
			}

			result.emplace_back(points[index][0], points[index][1], points[index][2], static_cast< float >(length));
		}

		return result;
	}

	RibbonCurve::Box
	RibbonCurve::boundsOf (std::span< const Vector3 > points, float margin) noexcept
	{
		auto box = Box::empty();

		// Returning before the margin is applied keeps the empty box as it is, instead of shifting
		// its bounds.
		if ( points.empty() )
		{
			return box;
		}

		for ( const auto & point : points )
		{
			for ( size_t axis = 0; axis < 3; ++axis )
			{
				box.minimum[axis] = std::min(box.minimum[axis], point[axis]);
				box.maximum[axis] = std::max(box.maximum[axis], point[axis]);
			}
		}

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			box.minimum[axis] -= margin;
			box.maximum[axis] += margin;
		}

		return box;
	}

	bool
	RibbonCurve::replaceBounds (Box & box, Sphere & sphere, const Box & candidate) noexcept
	{
		// An invalid stored box has nothing meaningful to compare with, so the first candidate is
		// stored without a test.
		if ( box.isValid() )
		{
			bool moved = false;

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				// The comparison is with the stored box, not with the last candidate, so a slow
				// drift is still stored once its total passes the tolerance.
				moved = moved || std::abs(box.minimum[axis] - candidate.minimum[axis]) > BoundsTolerance || std::abs(box.maximum[axis] - candidate.maximum[axis]) > BoundsTolerance;
			}

			if ( !moved )
			{
				return false;
			}
		}

		box = candidate;
		// A box from (-1,-2,-2) to (1,2,2) has the diagonal (2,4,4) of length 6, hence a sphere of
		// radius 3 at the origin.
		sphere.centre = (candidate.minimum + candidate.maximum) * 0.5F;
		sphere.radius = (candidate.maximum - candidate.minimum).length() * 0.5F;

		return true;
	}

	Resources::AbstractServiceProvider *
	ribbonResources (AbstractEntity & entity, Resources::AbstractServiceProvider * resources) noexcept
	{
		// A provider that was passed in decides alone: if it has no graphics renderer the answer
		// is null, and the scene's renderer is not tried.
		if ( resources != nullptr )
		{
			return resources->graphicsRenderer() != nullptr ? resources : nullptr;
		}

		auto & renderer = entity.parentScene().renderer();

		if ( !renderer.usable() || !renderer.resourceManager().usable() )
		{
			return nullptr;
		}

		return &renderer.resourceManager();
	}

	template< typename material_t >
	std::shared_ptr< material_t >
	createRibbonMaterial (Resources::AbstractServiceProvider * resources, const AbstractEntity & entity, const std::string & componentName, const char * tag)
	{
		if ( resources == nullptr )
		{
			TraceWarning{tag} << "'" << componentName << "' of entity '" << entity.name() << "' has no renderer to draw with: it will draw nothing !";

			return {};
		}

		// The tag doubles as the kind in the resource name, and the serial keeps two components
		// from sharing one material, so a style change stays with its own ribbon.
		auto material = createResource< material_t >(*resources, resourceName(entity, componentName, tag), [] (material_t & resource) {
			return resource.load();
		});

		if ( material == nullptr )
		{
			TraceError{tag} << "Unable to create the material of '" << componentName << "' of entity '" << entity.name() << "': it will draw nothing !";
		}

		return material;
	}

	// The template body lives in this source file, so other files can link only against the
	// instantiations listed here; a new material type needs its own line.
	template std::shared_ptr< Graphics::Material::PathResource > createRibbonMaterial (Resources::AbstractServiceProvider *, const AbstractEntity &, const std::string &, const char *);
	template std::shared_ptr< Graphics::Material::BeamResource > createRibbonMaterial (Resources::AbstractServiceProvider *, const AbstractEntity &, const std::string &, const char *);

	std::shared_ptr< Graphics::RenderableInstance::Unique >
	createRibbonInstance (Resources::AbstractServiceProvider * resources, const AbstractEntity & entity, const std::string & componentName, const char * tag, const std::shared_ptr< Graphics::Material::Interface > & material, const std::shared_ptr< Graphics::RenderableInstance::PathPoints > & pathPoints)
	{
		if ( resources == nullptr || material == nullptr )
		{
			return {};
		}

		/* The vertices come from the points: the draw count follows the published slot, not the geometry. */
		auto geometry = createResource< Graphics::Geometry::PulledVertexResource >(*resources, resourceName(entity, componentName, "RibbonGeometry"), [] (Graphics::Geometry::PulledVertexResource & resource) {
			return resource.load(Graphics::Topology::TriangleList, 0);
		});

		// The mesh stays null when the geometry failed, so the single test below reports either
		// failure.
		std::shared_ptr< Graphics::Renderable::MeshResource > mesh;

		if ( geometry != nullptr )
		{
			/* A ribbon faces the eye from either side of its curve (its winding follows its direction): no culling. */
			Graphics::RasterizationOptions options;
			options.cullingMode = Graphics::CullingMode::None;

			// The loader captures the shared pointers by value, so it owns what it needs whenever
			// the container runs it.
			mesh = createResource< Graphics::Renderable::MeshResource >(*resources, resourceName(entity, componentName, "RibbonMesh"), [geometry, material, options] (Graphics::Renderable::MeshResource & resource) {
				return resource.load(geometry, material, options);
			});
		}

		if ( mesh == nullptr )
		{
			TraceError{tag} << "Unable to create the renderable of '" << componentName << "' of entity '" << entity.name() << "': it will draw nothing !";

			return {};
		}

		auto instance = std::make_shared< Graphics::RenderableInstance::Unique >(std::move(mesh), 0U);
		// The instance shares the component's path points rather than copying them, so slots
		// written later by publishStateForRendering() are what it stages.
		instance->setPathPoints(pathPoints);

		return instance;
	}

	// The path points are made here, before any instance, so slots can be published even for a
	// ribbon that never gets one.
	AbstractRibbon::AbstractRibbon (std::string name, AbstractEntity & parentEntity) noexcept
		: Abstract{std::move(name), parentEntity},
		m_pathPoints{std::make_shared< Graphics::RenderableInstance::PathPoints >()}
	{
	}

	std::shared_ptr< Graphics::RenderableInstance::Abstract >
	AbstractRibbon::getRenderableInstance () const noexcept
	{
		return m_instance;
	}

	bool
	AbstractRibbon::setPolyline (std::span< const Vector3 > points, bool closed) noexcept
	{
		Base::Math::CurveShape shape;
		shape.setPolyline(points, closed);

		return this->takePoints("setPolyline", points, std::move(shape));
	}

	bool
	AbstractRibbon::setUniformBSpline (std::span< const Vector3 > points, bool closed) noexcept
	{
		Base::Math::CurveShape shape;
		shape.setUniformBSpline(points, closed);

		return this->takePoints("setUniformBSpline", points, std::move(shape));
	}

	bool
	AbstractRibbon::setCatmullRom (std::span< const Vector3 > points, bool closed, float tension) noexcept
	{
		// The tension is tested here because takePoints() looks only at the points.
		if ( !std::isfinite(tension) )
		{
			this->traceNonFiniteValue("setCatmullRom");

			return false;
		}

		Base::Math::CurveShape shape;
		shape.setCatmullRom(points, closed, tension);

		return this->takePoints("setCatmullRom", points, std::move(shape));
	}

	bool
	AbstractRibbon::takePoints (const char * setterName, std::span< const Vector3 > points, Base::Math::CurveShape shape) noexcept
	{
		// The shape was already built from these points, but it is a local value: refusing here
		// discards it and leaves the stored curve alone.
		if ( RibbonCurve::hasNonFinite(points) )
		{
			this->traceNonFiniteValue(setterName);

			return false;
		}

		return this->replaceCurve(std::move(shape), m_curve.tolerance());
	}

	bool
	AbstractRibbon::setTolerance (float tolerance) noexcept
	{
		if ( !std::isfinite(tolerance) )
		{
			this->traceNonFiniteValue("setTolerance");

			return false;
		}

		// The current shape is copied into the by-value parameter, so m_curve still holds its own
		// if the finer tolerance makes the polyline too long.
		return this->replaceCurve(m_curve.shape(), tolerance);
	}

	bool
	AbstractRibbon::assignCurve (Base::Math::CurveShape shape, float tolerance) noexcept
	{
		return m_curve.assign(std::move(shape), tolerance, this->getComponentType(), this->name());
	}

	bool
	AbstractRibbon::replaceCurve (Base::Math::CurveShape shape, float tolerance) noexcept
	{
		if ( !this->assignCurve(std::move(shape), tolerance) )
		{
			return false;
		}

		// The hook runs only once the new curve is stored, so the derived class reads the new
		// polyline through curve(). It is also where the revision has to move, since this method
		// does not do it.
		this->onCurveChanged();

		return true;
	}

	void
	AbstractRibbon::setEnabled (bool state) noexcept
	{
		if ( state != m_enabled )
		{
			m_enabled = state;
			++m_revision;
		}
	}

	void
	AbstractRibbon::updateBoundsOf (std::span< const Vector3 > points, float margin) noexcept
	{
		// Without points the previous bounds stay in place and no one is notified.
		if ( points.empty() )
		{
			return;
		}

		if ( RibbonCurve::replaceBounds(m_boundingBox, m_boundingSphere, RibbonCurve::boundsOf(points, margin)) )
		{
			// The notification follows the storing of both box and sphere, so an observer that
			// reads them back gets the new values.
			this->notify(ComponentBoundsModified);
		}
	}

	void
	AbstractRibbon::publishStateForRendering (uint32_t slot) noexcept
	{
		// This must precede the revision test: a material change that moves the revision is then
		// written in this same call instead of waiting for the next one.
		this->followMaterial();

		const auto index = slot % RenderStateSlotCount;

		// Slot revisions start at 0 and the counter at 1, so each slot is filled on its first
		// publication. After a change to revision 2, each slot still holding 1 is rewritten when
		// its turn comes; slot 4 of 3 maps to index 1.
		if ( m_slotRevisions[index] == m_revision )
		{
			return;
		}

		auto & target = m_pathPoints->slot(index);

		// Points left from an earlier publication would still be drawn, so hiding empties them
		// here; writeSlot() is still called and learns from the flag that it must add none.
		if ( !m_enabled )
		{
			target.points.clear();
		}

		this->writeSlot(target, m_enabled);

		// Recorded after the write, and per slot, so the other slots remain behind until they are
		// published themselves.
		m_slotRevisions[index] = m_revision;
	}
}
