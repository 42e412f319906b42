{{template "PreprocessAudiences" .}}

{{template "ComputeClusterIntersection" .}}

{{template "CreateFeatureInformationValueFunction" .}}

{{template "CreateFeaturesTable" .}}

{{template "CreateTrainingClustersTable" .}}

{{template "CreateModelAndWeightsTable" .}}
