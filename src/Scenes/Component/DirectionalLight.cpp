/*
 * Keeps the light's uniform record, m_record, in step with its entity and settings, and fits its
 * shadow maps to it. onLocationChange() derives the unit travel direction; the cloud shadow
 * matrix, the cascade fit and, when the light shines from its position, the shadow view are then
 * computed from it. Changes to the record happen under the state lock, while the rendering
 * accessors read the record published for a slot. m_cascaded, fixed at construction, picks the
 * plain or the cascaded layout and map throughout, so the methods that size, fill and patch the
 * uniform block must branch on it alike.
 */
#include "DirectionalLight.hpp"

#include <algorithm>
#include <cmath>

#include "Graphics/RenderTarget/ShadowMap.hpp"
#include "Graphics/ViewMatrices2DUBO.hpp"
#include "Graphics/ViewMatricesCascadedUBO.hpp"
#include "Scenes/Scene.hpp"

namespace Ovl::Scenes::Component
{
	DirectionalLight::DirectionalLight (const std::string & name, AbstractEntity & entity) noexcept
		: RecordedLightEmitter{name, entity, 0, 1.0F}
	{
		this->takeEntityLocation();
	}

	DirectionalLight::DirectionalLight (const std::string & name, AbstractEntity & entity, uint32_t shadowMapResolution, float coverageSize) noexcept
		: RecordedLightEmitter{name, entity, shadowMapResolution, 1.0F},
		m_coverageSize{coverageSize}
	{
		this->takeEntityLocation();
	}

	// The NaN tests are needed because std::clamp and std::max return a NaN first argument
	// unchanged, every comparison with it being false. m_coverageSize keeps its 0 here, as
	// cascades take their extent from the view.
	DirectionalLight::DirectionalLight (const std::string & name, AbstractEntity & entity, uint32_t shadowMapResolution, uint32_t cascadeCount, float lambda, float cascadeDivisor) noexcept
		: RecordedLightEmitter{name, entity, shadowMapResolution, 1.0F},
		m_cascaded{true},
		m_cascadeCount{std::clamp(cascadeCount, 1U, DirectionalLightCSMRecord::MaxCascades)},
		/* A NaN lambda or divisor would reach the cascade splits: it takes the nearest bound. */
		m_lambda{std::isnan(lambda) ? 0.0F : std::clamp(lambda, 0.0F, 1.0F)},
		m_cascadeDivisor{std::isnan(cascadeDivisor) ? 0.01F : std::max(cascadeDivisor, 0.01F)}
	{
		this->takeEntityLocation();
	}

	void
	DirectionalLight::setIlluminance (float lux) noexcept
	{
		if ( !std::isfinite(lux) )
		{
			this->traceNonFiniteValue("setIlluminance");

			return;
		}

		this->setIntensity(lux);
	}

	void
	DirectionalLight::setDirectionFromOrientation (bool state) noexcept
	{
		{
			const auto lock = this->lockState();

			m_directionFromOrientation = state;

			// The flag is only read when a direction is derived, so the direction is derived again
			// at once from the current frame; otherwise the record would keep the old one until
			// the entity next moves.
			this->onLocationChange(this->worldCoordinatesLocked());
			this->requestVideoMemoryUpdateLocked();
		}

		/* The shadow map turns with the shading direction. */
		this->updateOutputsFrame();
	}

	bool
	DirectionalLight::isDirectionFromOrientation () const noexcept
	{
		const auto lock = this->lockState();

		return m_directionFromOrientation;
	}

	// For a direction (0, -1, 0), coverage 1000 and resolution 500, a texel is 2 m, u is +X and v
	// is +Z. A camera at (10.9, 50, 0) gives the centre u = 10, so world x = 10 lands on 0.5 and x
	// = 510 on 1. A point at height 20 gets the depth 50 - 20 = 30.
	std::optional< LightMat4 >
	DirectionalLight::cloudShadowMatrixFor (const Base::Math::Vector< 3, float > & direction, const Base::Math::Vector< 3, float > & cameraPosition, float coverage, uint32_t resolution) noexcept
	{
		using Vector3d = Base::Math::Vector< 3, double >;

		/* In double: a camera far from the origin keeps its texel snapping exact. */
		const Vector3d travel{direction[0], direction[1], direction[2]};
		const Vector3d camera{cameraPosition[0], cameraPosition[1], cameraPosition[2]};
		const double squaredLength = travel.squaredLength();

		// Squaring finite floats in double neither overflows nor drops to zero, so a finite
		// direction is refused only when it is exactly zero. The negated comparisons also turn
		// away NaN.
		if ( !std::isfinite(squaredLength) || !(squaredLength > 0.0) || !camera.isFinite() || !std::isfinite(coverage) || !(coverage > 0.0F) || resolution == 0 )
		{
			return std::nullopt;
		}

		const auto depthAxis = travel / std::sqrt(squaredLength);

		/* The world axis least aligned with the light (the first of equals) gives u once made perpendicular to it. */
		size_t reference = 0;

		for ( size_t axis = 1; axis < 3; ++axis )
		{
			if ( std::abs(depthAxis[axis]) < std::abs(depthAxis[reference]) )
			{
				reference = axis;
			}
		}

		Vector3d worldAxis{0.0, 0.0, 0.0};
		worldAxis[reference] = 1.0;

		// Removes from the world axis its part along the light. The smallest component of a unit
		// vector is at most about 0.577, so what remains is at least about 0.816 long and the
		// normalisation never divides by a length near zero.
		const auto uAxis = (worldAxis - depthAxis * Vector3d::dotProduct(worldAxis, depthAxis)).normalized();
		const auto vAxis = Vector3d::crossProduct(depthAxis, uAxis);

		/* The camera's place on the map plane, rounded to whole texels. */
		const double side = coverage;
		const double texel = side / static_cast< double >(resolution);
		// Rounds a coordinate along one map axis to the nearest multiple of the texel: with a
		// texel of 2, 10.9 becomes round(5.45) × 2 = 10, and the centre stays there until the
		// camera passes 11.
		const auto snapped = [&camera, texel] (const Vector3d & axis) {
			return std::round(Vector3d::dotProduct(axis, camera) / texel) * texel;
		};
		const double uCentre = snapped(uAxis);
		const double vCentre = snapped(vAxis);

		// Starting from the identity leaves the bottom row at 0, 0, 0, 1, which nothing below
		// writes.
		LightMat4 worldToMap{IdentityLightMatrix};

		// Each column holds what one world axis adds to u, v and depth. Only u and v are divided
		// by the side, which leaves the depth in metres.
		for ( size_t column = 0; column < 3; ++column )
		{
			worldToMap[column * 4 + 0] = static_cast< float >(uAxis[column] / side);
			worldToMap[column * 4 + 1] = static_cast< float >(vAxis[column] / side);
			worldToMap[column * 4 + 2] = static_cast< float >(depthAxis[column]);
		}

		// The 0.5 brings the snapped centre to the middle of the map, since u and v count from a
		// border.
		worldToMap[12] = static_cast< float >(0.5 - uCentre / side);
		worldToMap[13] = static_cast< float >(0.5 - vCentre / side);
		// Depth starts from the camera's true position, not the snapped one: only movement across
		// the map plane shifts texels.
		worldToMap[14] = static_cast< float >(-Vector3d::dotProduct(depthAxis, camera));

		/* A camera so far out that its offsets pass the float range has no map either. */
		if ( !std::ranges::all_of(worldToMap, [] (float element) { return std::isfinite(element); }) )
		{
			return std::nullopt;
		}

		return worldToMap;
	}

	void
	DirectionalLight::updateCloudShadow (uint32_t bindlessIndex, const Base::Math::Vector< 3, float > & cameraPosition, float coverage, uint32_t resolution) noexcept
	{
		// One lock covers reading the direction and storing the matrix made from it. A later turn
		// of the light does not refresh the matrix; the next call does.
		const auto lock = this->lockState();

		const auto & travel = m_record.directionWorldSpace;
		const auto worldToMap = bindlessIndex != NoTextureIndex ? cloudShadowMatrixFor({travel[0], travel[1], travel[2]}, cameraPosition, coverage, resolution) : std::nullopt;

		if ( !worldToMap )
		{
			// Goes through the locked setter because disableCloudShadow() would take the state
			// lock again.
			this->setCloudShadowLocked(NoTextureIndex, IdentityLightMatrix);

			return;
		}

		this->setCloudShadowLocked(bindlessIndex, *worldToMap);
	}

	void
	DirectionalLight::disableCloudShadow () noexcept
	{
		const auto lock = this->lockState();

		// The same pair that updateCloudShadow() stores when it has no matrix, so switching off
		// twice by either way compares equal and requests nothing.
		this->setCloudShadowLocked(NoTextureIndex, IdentityLightMatrix);
	}

	void
	DirectionalLight::setCloudShadowLocked (uint32_t bindlessIndex, const LightMat4 & worldToMap) noexcept
	{
		/* The scene's cloud-shadow update runs every cycle: an unchanged record asks for no upload. */
		if ( indexOf(m_record.cloudShadowIndex) == bindlessIndex && m_record.cloudShadowMatrix == worldToMap )
		{
			return;
		}

		// The index is stored encoded by indexBits(), so every reader has to decode it with
		// indexOf(), as the test above does.
		m_record.cloudShadowIndex = indexBits(bindlessIndex);
		m_record.cloudShadowMatrix = worldToMap;

		this->requestVideoMemoryUpdateLocked();
	}

	void
	DirectionalLight::updateCascades (const std::array< Base::Math::Vector< 3, float >, 8 > & corners, float nearDistance, float farDistance) noexcept
	{
		// Equal distances or a NaN stop here too, which keeps the division for the ratio below
		// away from zero.
		if ( !m_cascaded || !(farDistance > nearDistance) )
		{
			return;
		}

		const auto map = this->shadowMap();

		if ( map == nullptr )
		{
			return;
		}

		auto * cascaded = dynamic_cast< Graphics::ViewMatricesCascadedUBO * >(&map->viewMatrices());

		if ( cascaded == nullptr )
		{
			return;
		}

		Base::Math::Vector< 3, float > direction;

		{
			// The lock is held only to copy the direction; the fitting below works on the copy.
			const auto lock = this->lockState();
			const auto & travel = m_record.directionWorldSpace;

			direction = {travel[0], travel[1], travel[2]};
		}

		/* The cascades cover the first 1 ÷ divisor of the depth range; the far face moves along the frustum's edges,
		 * on which the depth grows linearly. */
		const float reach = std::min(farDistance, nearDistance + (farDistance - nearDistance) / m_cascadeDivisor);
		// With near 1, far 101 and divisor 4, reach is 26 and the ratio 0.25. A divisor of 0.5
		// would reach 201, but is capped at 101 and gives 1.
		const float ratio = (reach - nearDistance) / (farDistance - nearDistance);
		auto covered = corners;

		for ( size_t corner = 0; corner < 4; ++corner )
		{
			// Corners i and i + 4 are the two ends of one frustum edge. The near face, 0 to 3,
			// keeps its place in the copy.
			covered[corner + 4] = corners[corner] + (corners[corner + 4] - corners[corner]) * ratio;
		}

		// Passes reach rather than farDistance, so that the distances describe the same shortened
		// frustum as the corners.
		cascaded->updateFromMainCameraFrustum(direction, covered, nearDistance, reach);
	}

	Base::Math::Vector< 3, float >
	DirectionalLight::directionForRendering (uint32_t slot) const noexcept
	{
		const auto & direction = this->publishedRecord(slot).directionWorldSpace;

		return {direction[0], direction[1], direction[2]};
	}

	LightVec4
	DirectionalLight::colorForRendering (uint32_t slot) const noexcept
	{
		return this->publishedRecord(slot).color;
	}

	float
	DirectionalLight::intensityForRendering (uint32_t slot) const noexcept
	{
		return this->publishedRecord(slot).intensity;
	}

	uint32_t
	DirectionalLight::cloudShadowIndex (uint32_t slot) const noexcept
	{
		return indexOf(this->publishedRecord(slot).cloudShadowIndex);
	}

	LightMat4
	DirectionalLight::cloudShadowMatrix (uint32_t slot) const noexcept
	{
		return this->publishedRecord(slot).cloudShadowMatrix;
	}

	size_t
	DirectionalLight::uniformBlockBytes () const noexcept
	{
		// Must name the same record type that writeUniformBlock() writes for this light.
		return m_cascaded ? sizeof(DirectionalLightCSMRecord) : sizeof(DirectionalLightRecord);
	}

	bool
	DirectionalLight::writeUniformBlock (uint32_t slot, std::span< std::byte > buffer) const noexcept
	{
		// Tested before the branch, because the cascaded path reads the published record itself.
		if ( slot >= SlotCount )
		{
			return false;
		}

		if ( m_cascaded )
		{
			return writeUniformRecord(this->cascadedRecord(this->publishedRecord(slot)), buffer);
		}

		return RecordedLightEmitter::writeUniformBlock(slot, buffer);
	}

	DirectionalLightCSMRecord
	DirectionalLight::cascadedRecord (const DirectionalLightRecord & record) const noexcept
	{
		// Copied member by member since the two layouts differ: a member added to both records has
		// to be added here as well, or cascaded lights will not carry it.
		DirectionalLightCSMRecord cascaded;
		/* The cascade matrices and split distances come with the shadow maps; until then each cascade is the identity. */
		cascaded.cascadeCount = static_cast< float >(m_cascadeCount);
		cascaded.shadowBias = record.shadowBias;
		cascaded.color = record.color;
		cascaded.directionWorldSpace = record.directionWorldSpace;
		cascaded.intensity = record.intensity;
		cascaded.cloudShadowMatrix = record.cloudShadowMatrix;
		cascaded.cloudShadowIndex = record.cloudShadowIndex;

		return cascaded;
	}

	std::optional< AbstractLightEmitter::ShadowProjection >
	DirectionalLight::shadowProjection () const noexcept
	{
		return ShadowProjection{0.0F, m_cascaded ? 1.0F : m_coverageSize, true};
	}

	void
	DirectionalLight::onLocationChange (const Base::Math::CartesianFrame< float > & worldCoordinates) noexcept
	{
		// From a position (3, 4, 0) the light travels along (-3, -4, 0), stored as (-0.6, -0.8,
		// 0). This method writes the record without locking, so the caller must hold the state
		// lock, as setDirectionFromOrientation() does.
		auto direction = m_directionFromOrientation ? worldCoordinates.forwardVector() : -worldCoordinates.position();

		// Catches an entity at the origin, a NaN, and a vector so long that its squared length
		// overflows a float; normalising any of these would put unusable values in the record.
		if ( !(direction.squaredLength() > 0.0F) || !std::isfinite(direction.squaredLength()) )
		{
			direction = {DefaultDirection[0], DefaultDirection[1], DefaultDirection[2]};
		}

		direction = direction.normalized();

		m_record.directionWorldSpace = {direction[0], direction[1], direction[2], 0.0F};
	}

	Base::Math::CartesianFrame< float >
	DirectionalLight::shadowViewFrame (const Base::Math::CartesianFrame< float > & worldCoordinates) const noexcept
	{
		if ( m_directionFromOrientation )
		{
			return worldCoordinates;
		}

		/* Shining from its position towards the origin: the map looks the same way (its forward axis is -backward). */
		auto frame = worldCoordinates;
		// Takes the record's direction rather than the position, so the fallback direction is
		// covered too. The record must therefore already be up to date with this frame.
		const auto & travel = m_record.directionWorldSpace;
		frame.setBackwardVector(-Base::Math::Vector< 3, float >{travel[0], travel[1], travel[2]});

		return frame;
	}

	std::shared_ptr< Graphics::RenderTarget::Abstract >
	DirectionalLight::createShadowMap (Scene & scene, const std::string & name, uint32_t resolution) const noexcept
	{
		if ( m_cascaded )
		{
			// The divisor is not given to the map: updateCascades() applies it by shortening the
			// frustum it passes on.
			return scene.createRenderToCascadedShadowMap(name, resolution, 1.0F, m_cascadeCount, m_lambda);
		}

		return scene.createRenderToShadowMap(name, resolution, m_coverageSize, true);
	}

	void
	DirectionalLight::writeShadowMatrices (const Graphics::RenderTarget::Abstract & shadowMap, uint32_t slot, std::span< std::byte > image) const noexcept
	{
		if ( !m_cascaded )
		{
			const auto lightSpace = shadowTextureMatrix(shadowMap, slot);

			writeRecordMatrix(image, offsetof(DirectionalLightRecord, viewProjectionMatrix), lightSpace.data());

			return;
		}

		const auto & viewMatrices = shadowMap.viewMatrices();

		const auto * cascaded = dynamic_cast< const Graphics::ViewMatricesCascadedUBO * >(&viewMatrices);

		// Without cascaded view matrices the image is left as it was received.
		if ( cascaded == nullptr )
		{
			return;
		}

		const auto & state = cascaded->renderState(slot);

		for ( uint32_t cascade = 0; cascade < DirectionalLightCSMRecord::MaxCascades; ++cascade )
		{
			// All MaxCascades entries are written, even when fewer cascades are in use. Matrices
			// and split distances are read for the same slot, so they belong together.
			writeRecordMatrix(image, offsetof(DirectionalLightCSMRecord, cascadeViewProjectionMatrices) + cascade * sizeof(LightMat4), state.cascadeViewProjectionMatrices[cascade].data());
			writeRecordFloat(image, offsetof(DirectionalLightCSMRecord, cascadeSplitDistances) + cascade * sizeof(float), cascaded->splitDistance(slot, cascade));
		}

		// The count comes from the map itself, capped to the number of entries the record's arrays
		// hold.
		writeRecordFloat(image, offsetof(DirectionalLightCSMRecord, cascadeCount), static_cast< float >(std::min(cascaded->cascadeCount(), DirectionalLightCSMRecord::MaxCascades)));
	}
}
