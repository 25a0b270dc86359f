/*
 * Builds a coarser mesh of the terrain for ray tracing and replaces the one in use as the camera
 * moves. updateRayTracingProxy() claims m_proxyBusy and submits a job. The job fills a
 * PendingRayTracingProxy, parks it in m_pendingProxy under m_proxyMutex and raises m_proxyReady.
 * updateVideoMemory() then moves the parked buffers into m_rtVertexBuffer and m_rtIndexBuffer.
 * m_proxyBusy stays held from the claim until that move, and a path that fails before parking
 * gives it back at once.
 */
#include "CDLODTerrainResource.hpp"

#include <chrono>
#include <cmath>

#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/* The terrain's ray-tracing proxy: built around the camera on the thread pool, published by the rendering thread. */

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		constexpr uint32_t ProxyVertexElements{14};
	}

	// Writes only into the proxy passed in, not into the resource, so it can run in a job while
	// the current buffers stay in use. createOnHardware() also calls it directly for the first
	// proxy. On false, both buffers of the proxy are null or were not touched.
	bool
	CDLODTerrainResource::generateRayTracingProxy (const Base::Math::Vector< 2, float > & centre, PendingRayTracingProxy & proxy) const
	{
		const auto start = std::chrono::steady_clock::now();
		const auto budget = this->serviceProvider().primaryServices().settings().getOrSetDefault< uint32_t >(GraphicsRayTracingTerrainBLASMaxTrianglesKey, DefaultGraphicsRayTracingTerrainBLASMaxTriangles);

		std::vector< float > vertices;
		std::vector< uint32_t > indices;

		if ( !this->buildRayTracingProxyMesh(centre, budget, vertices, indices) )
		{
			return false;
		}

		auto * renderer = this->renderer();
		const auto vertexCount = static_cast< uint32_t >(vertices.size() / ProxyVertexElements);

		proxy.indexBuffer.reset();
		proxy.vertexBuffer.reset();

		if ( renderer != nullptr )
		{
			proxy.vertexBuffer = makeVertexBuffer(renderer->transferManager(), vertices, vertexCount, ProxyVertexElements);
			// The index buffer is attempted only once the vertex buffer exists, so the single null
			// test below covers both buffers and a missing renderer.
			proxy.indexBuffer = proxy.vertexBuffer != nullptr ? makeIndexBuffer(renderer->transferManager(), indices) : nullptr;
		}

		if ( proxy.indexBuffer == nullptr )
		{
			TraceError{TracerTag} << "Terrain '" << this->name() << "': unable to upload the ray-tracing proxy !";

			proxy.indexBuffer.reset();
			proxy.vertexBuffer.reset();

			return false;
		}

		// This plan only feeds the log line; the mesh was already built above from the same
		// budget.
		const auto plan = planRayTracingProxy(m_cellCount, m_cellSize, m_parameters.rayTracingProxyExtent, budget);
		const auto milliseconds = std::chrono::duration< double, std::milli >(std::chrono::steady_clock::now() - start).count();

		TraceInfo{TracerTag} << "Terrain '" << this->name() << "': ray-tracing proxy of " << static_cast< float >(plan.extent) * m_cellSize << " m around (" << centre[0] << ", " << centre[1] << "), step " << plan.step
			<< " (" << indices.size() / 3 << " triangles, budget " << budget << "), built in " << milliseconds << " ms.";

		return true;
	}

	void
	CDLODTerrainResource::updateRayTracingProxy (const Base::Math::Vector< 3, float > & cameraPosition)
	{
		// A cheap early exit while a proxy is being built or waits to be published. The exchange
		// further down decides which caller gets the rebuild.
		if ( !m_created.load(std::memory_order_acquire) || m_proxyBusy.load(std::memory_order_acquire) )
		{
			return;
		}

		const auto centre = this->rayTracingProxyRebuildCentre(cameraPosition);

		if ( !centre.has_value() )
		{
			return;
		}

		/* One rebuild at a time: the flag is claimed before the centre moves. */
		if ( m_proxyBusy.exchange(true, std::memory_order_acq_rel) )
		{
			return;
		}

		m_proxyCentre = *centre;

		// The job owns a shared pointer, which keeps the terrain alive until the job has run.
		// Without a shared owner nothing is submitted and the flag is given back below.
		const auto self = std::static_pointer_cast< CDLODTerrainResource >(this->weak_from_this().lock());
		auto job = [self, target = *centre] (const std::stop_token & stopToken) {
			if ( self != nullptr )
			{
				self->runRayTracingProxyJob(target, stopToken);
			}
		};

		const bool submitted = self != nullptr && (m_proxyJobSubmitter ? m_proxyJobSubmitter(std::move(job)) : this->serviceProvider().submitResourceJob(std::move(job)));

		if ( !submitted )
		{
			TraceError{TracerTag} << "Unable to hand the ray-tracing proxy of '" << this->name() << "' to the thread pool !";

			m_proxyBusy.store(false, std::memory_order_release);
		}
	}

	void
	CDLODTerrainResource::runRayTracingProxyJob (const Base::Math::Vector< 2, float > & centre, const std::stop_token & stopToken)
	{
		PendingRayTracingProxy proxy;

		if ( stopToken.stop_requested() || !this->generateRayTracingProxy(centre, proxy) )
		{
			m_proxyBusy.store(false, std::memory_order_release);

			return;
		}

		{
			const std::lock_guard< std::mutex > lock{m_proxyMutex};

			/* An earlier proxy still waiting goes with the exchange, outside the lock. */
			std::swap(m_pendingProxy, proxy);
			// m_proxyBusy is not released on this path: updateVideoMemory() does it after taking
			// the proxy, so no second job starts before this result is in use.
			m_proxyReady.store(true, std::memory_order_release);
		}

		if ( auto * renderer = this->renderer(); renderer != nullptr )
		{
			if ( const auto self = this->weak_from_this().lock(); self != nullptr )
			{
				renderer->requestGeometryVideoMemoryUpdate(std::static_pointer_cast< Interface >(self));
			}
		}
	}

	bool
	CDLODTerrainResource::updateVideoMemory ()
	{
		PendingRayTracingProxy proxy;

		{
			const std::lock_guard< std::mutex > lock{m_proxyMutex};

			if ( !m_proxyReady.load(std::memory_order_acquire) )
			{
				// No proxy waiting is a normal outcome, not a failure.
				return true;
			}

			std::swap(m_pendingProxy, proxy);
			m_proxyReady.store(false, std::memory_order_release);
		}

		/* The proxy in use may still feed a build on the GPU: it waits for the frames in flight. */
		this->retire(m_rtVertexBuffer);
		this->retire(m_rtIndexBuffer);
		m_rtVertexBuffer = std::move(proxy.vertexBuffer);
		m_rtIndexBuffer = std::move(proxy.indexBuffer);
		m_proxyBusy.store(false, std::memory_order_release);
		this->markBLASStale();

		return true;
	}
}
